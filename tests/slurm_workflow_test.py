#!/usr/bin/env python3
"""Runs workflows/Snakefile on a real one-node Slurm cluster that this test
starts on the machine (munged, slurmctld and slurmd from Debian's packages,
in a temporary folder, on loopback ports), through Snakemake's own Slurm
support (--slurm, with the profile shipped in workflows/profiles/slurm) and
through plain sbatch (--cluster), on three small seeded genomes; every file
each run writes must equal that of the local executor byte for byte.

Each genome must be scanned by one Slurm job that asks for the threads and
memory the Snakefile derives from the genome's size.  The daemons the test
started are stopped by their process ids whatever happens: on return, on an
exception, on SIGTERM/SIGINT/SIGHUP, and (through the parent-death signal)
when the test itself is killed.

usage: slurm_workflow_test.py TANDRIL SNAKEFILE
Fails (status 1, with the reason) when a daemon or a tool is missing or
cannot start; it never skips.
"""

import ctypes
import gzip
import os
import pwd
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

# Options for every genome, so that the workflow's options reach the jobs.
OPTIONS = "-L 12"
GENOMES = {
    # name: (file name, records, bases per record); one file is gzip.
    "alpha": ("alpha.fa.gz", 3, 40000),
    "beta": ("beta.fasta", 1, 150000),
    "gamma": ("gamma.fna", 5, 12000),
}
PROGRAMS = ["munged", "mungekey", "slurmctld", "slurmd", "sbatch", "sinfo", "scontrol", "scancel", "srun",
            "snakemake"]
STARTUP_SECONDS = 30


class TestFailure(Exception):
    pass


def fail(message):
    raise TestFailure(message)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tail(path, lines=15):
    try:
        text = read(path).decode(errors="replace").splitlines()
    except OSError as e:
        return f"({path}: {e.strerror})"
    return "\n".join(text[-lines:])


# ---------------------------------------------------------------- genomes

def planted_record(rng, length):
    """Random bases with perfect and imperfect repeats of units 1 to 5 planted
    every few thousand bases."""
    bases = [rng.choice("ACGT") for _ in range(length)]
    position = rng.randrange(200, 2000)
    while position < length - 300:
        unit = "".join(rng.choice("ACGT") for _ in range(rng.randint(1, 5)))
        run = list(unit * rng.randint(6, 40))
        for _ in range(rng.randint(0, 2)):
            run[rng.randrange(len(run))] = rng.choice("ACGT")
        bases[position:position + len(run)] = run
        position += len(run) + rng.randrange(500, 4000)
    if rng.random() < 0.5:
        start = rng.randrange(length // 2)
        bases[start:start + 100] = "N" * 100
    return "".join(bases[:length])


def write_genomes(directory, seed):
    rng = random.Random(seed)
    for genome, (file_name, records, length) in GENOMES.items():
        text = []
        for k in range(records):
            sequence = planted_record(rng, length - 997 * k)
            text.append(f">{genome}_{k + 1} seeded test record\n")
            text += [sequence[i:i + 60] + "\n" for i in range(0, len(sequence), 60)]
        data = "".join(text).encode()
        path = os.path.join(directory, file_name)
        if file_name.endswith(".gz"):
            with gzip.open(path, "wb") as f:
                f.write(data)
        else:
            with open(path, "wb") as f:
                f.write(data)


# ---------------------------------------------------------------- cluster

def free_loopback_ports(count):
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def die_with_parent():
    """Runs in the child before exec: the kernel sends it SIGTERM when the
    test process dies, so that no daemon (nor Snakemake) outlives a killed
    test; in a group of its own, a terminal's ^C reaches the test alone,
    which then stops everything in order."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    os.setpgid(0, 0)


class Cluster:
    """A one-node Slurm cluster in a folder of its own: its configuration,
    key, sockets, state, spool, logs and pid files all live there."""

    def __init__(self, folder):
        self.folder = folder
        self.daemons = []  # (name, Popen), in the order started
        self.node = socket.gethostname().split(".")[0]
        self.conf = os.path.join(folder, "slurm.conf")
        self.munge_socket = os.path.join(folder, "munge.socket")
        self.env = dict(os.environ, SLURM_CONF=self.conf)
        # Snakemake's Slurm support reads USER, which ctest may not pass on.
        self.env.setdefault("USER", pwd.getpwuid(os.getuid()).pw_name)
        self.partition = "tandril"

    def path(self, name):
        return os.path.join(self.folder, name)

    def node_line(self):
        """The node as slurmd sees it (CPUs, sockets, cores, memory), so that
        the configured node matches the machine and is not drained."""
        done = subprocess.run(["slurmd", "-C"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=self.env, timeout=30)
        first = done.stdout.splitlines()[0] if done.stdout else ""
        if done.returncode != 0 or not first.startswith("NodeName="):
            fail(f"slurmd -C did not describe this machine (status {done.returncode}): {done.stderr.strip()}")
        return re.sub(r"^NodeName=\S+", f"NodeName={self.node}", first)

    def write_config(self):
        controller_port, node_port = free_loopback_ports(2)
        for name in ("state", "spool"):
            os.mkdir(self.path(name))
        settings = [
            "ClusterName=tandriltest",
            f"SlurmctldHost={self.node}(127.0.0.1)",
            f"SlurmctldPort={controller_port}",
            f"SlurmdPort={node_port}",
            f"SlurmUser={self.env['USER']}",
            f"SlurmdUser={self.env['USER']}",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            f"AuthInfo=socket={self.munge_socket}",
            f"StateSaveLocation={self.path('state')}",
            f"SlurmdSpoolDir={self.path('spool')}",
            f"SlurmctldPidFile={self.path('slurmctld.pid')}",
            f"SlurmdPidFile={self.path('slurmd.pid')}",
            f"SlurmctldLogFile={self.path('slurmctld.log')}",
            f"SlurmdLogFile={self.path('slurmd.log')}",
            # No cgroups, accounting database or mail: a bare machine
            # (or a container) has none of them.
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "MpiDefault=none",
            "MailProg=/bin/true",
            "SchedulerType=sched/builtin",
            # CPUs and memory are both consumable, so that jobs are packed
            # by the threads and memory they ask for.
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU_Memory",
            "ReturnToService=2",
            # Finished jobs stay visible to scontrol for the checks below.
            "MinJobAge=600",
            self.node_line() + " NodeAddr=127.0.0.1 State=UNKNOWN",
            f"PartitionName={self.partition} Nodes={self.node} Default=YES MaxTime=INFINITE State=UP",
        ]
        with open(self.conf, "w") as f:
            f.write("\n".join(settings) + "\n")

    def start_daemon(self, name, arguments):
        log = open(self.path(name + ".out"), "wb")
        try:
            process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                       env=self.env, cwd=self.folder, preexec_fn=die_with_parent)
        except OSError as e:
            fail(f"cannot start {name}: {e.strerror}")
        finally:
            log.close()
        self.daemons.append((name, process))
        return process

    def check_daemons_alive(self):
        for name, process in self.daemons:
            if process.poll() is not None:
                log = self.path(name + ".log")
                fail(f"{name} ended with status {process.returncode} while the cluster started "
                     f"(uid {os.getuid()}):\n{tail(self.path(name + '.out'))}\n"
                     f"{tail(log) if os.path.exists(log) else ''}")

    def wait_for(self, what, ready):
        deadline = time.monotonic() + STARTUP_SECONDS
        while time.monotonic() < deadline:
            self.check_daemons_alive()
            if ready():
                return
            time.sleep(0.2)
        fail(f"{what} not ready after {STARTUP_SECONDS} s:\n{tail(self.path('slurmctld.log'))}\n"
             f"{tail(self.path('slurmd.log'))}")

    def node_state(self):
        done = subprocess.run(["sinfo", "-h", "-N", "-n", self.node, "-o", "%T"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, env=self.env, timeout=30)
        return done.stdout.strip() if done.returncode == 0 else ""

    def start(self):
        key = self.path("munge.key")
        done = subprocess.run(["mungekey", "--create", f"--keyfile={key}"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=30)
        if done.returncode != 0:
            fail(f"mungekey could not create a key: {done.stdout.strip()}")
        self.start_daemon("munged", ["munged", "--foreground", f"--socket={self.munge_socket}", f"--key-file={key}",
                                     f"--log-file={self.path('munged.log')}",
                                     f"--pid-file={self.path('munged.pid')}",
                                     f"--seed-file={self.path('munged.seed')}"])
        self.wait_for("munged", lambda: os.path.exists(self.munge_socket))
        self.write_config()
        self.start_daemon("slurmctld", ["slurmctld", "-D", "-f", self.conf])
        self.start_daemon("slurmd", ["slurmd", "-D", "-N", self.node, "-f", self.conf])
        self.wait_for(f"node {self.node} idle", lambda: self.node_state() == "idle")

    def jobs(self):
        """Every job the controller knows: a dict of fields per job."""
        done = subprocess.run(["scontrol", "-o", "show", "jobs"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, env=self.env, timeout=30)
        if done.returncode != 0:
            fail(f"scontrol show jobs failed: {done.stderr.strip()}")
        jobs = []
        for line in done.stdout.splitlines():
            if line.startswith("JobId="):
                jobs.append(dict(re.findall(r"(\w+(?::\w+)*)=(\S*)", line)))
        return jobs

    def stop(self):
        """Cancels what is left of the cluster's jobs, then stops the daemons
        it started (by their process ids, last started first)."""
        if any(process.poll() is None for name, process in self.daemons if name == "slurmctld"):
            subprocess.run(["scancel", "--full", "--user", self.env["USER"]], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=self.env, timeout=30)
        for name, process in reversed(self.daemons):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.daemons = []


# ---------------------------------------------------------------- workflow

def snakemake(arguments, work, env, label):
    command = ["snakemake", "-s", SNAKEFILE, "--directory", work, "--printshellcmds", *arguments]
    started = time.monotonic()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=240,
                          preexec_fn=die_with_parent)
    log = done.stdout.decode(errors="replace")
    with open(os.path.join(os.path.dirname(work), label + ".snakemake.log"), "w") as f:
        f.write(log)
    if done.returncode != 0:
        fail(f"{label}: snakemake ended with status {done.returncode}:\n{log[-4000:]}")
    return log, time.monotonic() - started


def workflow_config(genomes, catalog):
    # The results go to a relative folder in each run's own directory, so
    # that the command line shown on each HTML report is the same.
    return ["--config", f"input_dir={genomes}", "out_dir=results", f"tandril={TANDRIL}",
            f"options={OPTIONS}", f"catalog={catalog}"]


def result_files(out):
    """Every file a run wrote, by its path inside the results folder; the
    scan logs are not results."""
    files = {}
    for folder, _, names in os.walk(out):
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, out)
            if not relative.startswith("logs" + os.sep):
                files[relative] = read(path)
    return files


def compare_results(local, other, label):
    if sorted(local) != sorted(other):
        fail(f"{label}: the files written differ from the local run's:\n"
             f"local only {sorted(set(local) - set(other))}, {label} only {sorted(set(other) - set(local))}")
    for name in sorted(local):
        if local[name] != other[name]:
            fail(f"{label}: {name} differs from the local run's")


def expected_results(catalog_suffix):
    names = []
    for genome in GENOMES:
        names += [f"{genome}/{genome}.{kind}" for kind in ("tandril.txt", "bed", "stats.tsv", "report.html")]
        names.append(f"{genome}/{genome}{catalog_suffix}")
    return sorted(names + ["all_genomes.stats.tsv"])


def submitted_scans(log):
    """The scan jobs Snakemake submitted: Slurm job id -> (genome, threads,
    mem_mb) as Snakemake planned them."""
    scans = {}
    for block in re.split(r"\n(?=\[[^\]]*\d{4}\]\n)", log):
        if "rule scan:" not in block:
            continue
        genome = re.search(r"wildcards: genome=(\S+)", block)
        memory = re.search(r"mem_mb=(\d+)", block)
        threads = re.search(r"threads: (\d+)", block)
        slurm_id = re.search(r"SLURM jobid (\d+)|external jobid '(\d+)", block)
        if genome and memory and slurm_id:
            scans[slurm_id.group(1) or slurm_id.group(2)] = (
                genome.group(1), int(threads.group(1)) if threads else 1, int(memory.group(1)))
    return scans


def megabytes(text):
    number, unit = re.fullmatch(r"(\d+)([MGT]?)", text).groups()
    return int(number) * {"": 1, "M": 1, "G": 1024, "T": 1024 * 1024}[unit]


def check_slurm_jobs(cluster, log, label):
    """One completed Slurm job per genome for its scan, with the CPUs and
    memory of its Snakemake job; no other job reached the cluster (the merge
    runs on the submitting host)."""
    scans = submitted_scans(log)
    if sorted(genome for genome, _, _ in scans.values()) != sorted(GENOMES):
        fail(f"{label}: scan jobs submitted for {sorted(g for g, _, _ in scans.values())}, expected one per genome")
    jobs = {job["JobId"]: job for job in cluster.jobs()}
    for slurm_id, (genome, threads, memory) in scans.items():
        job = jobs.get(slurm_id)
        if job is None:
            fail(f"{label}: the controller does not know job {slurm_id} ({genome})")
        if job.get("JobState") != "COMPLETED":
            fail(f"{label}: Slurm job {slurm_id} ({genome}) ended {job.get('JobState')}")
        if int(job.get("NumCPUs", "0")) != threads or megabytes(job.get("MinMemoryNode", "0")) != memory:
            fail(f"{label}: Slurm job {slurm_id} ({genome}) had {job.get('NumCPUs')} CPUs and "
                 f"{job.get('MinMemoryNode')} of memory; Snakemake asked for {threads} and {memory}M")
    return set(scans)


def main():
    global TANDRIL, SNAKEFILE
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    TANDRIL, SNAKEFILE = (os.path.abspath(a) for a in sys.argv[1:])
    os.environ["PATH"] = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    missing = [name for name in PROGRAMS if shutil.which(name) is None]
    if missing:
        fail(f"not installed: {', '.join(missing)} (Debian: apt-get install slurm-wlm munge snakemake; "
             f"tests/run_tests.sh installs them)")
    profile = os.path.join(os.path.dirname(SNAKEFILE), "profiles", "slurm")
    # A genotyper catalog from the same scan; GFF3 where this tandril writes
    # no TRGT catalog.
    takes_trgt = subprocess.run([TANDRIL, "--format=trgt", "-"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    catalog, catalog_suffix = ("trgt", ".trgt.bed") if takes_trgt else ("gff3", ".gff3")

    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="tandril_slurm_") as scratch:
        # munged wants every folder above its socket open to all for search.
        os.chmod(scratch, 0o755)
        genomes = os.path.join(scratch, "genomes")
        os.mkdir(genomes)
        write_genomes(genomes, seed=15)
        runs = {label: os.path.join(scratch, label) for label in ("local", "slurm", "sbatch")}
        for work in runs.values():
            os.mkdir(work)

        snakemake(["--cores", "4", *workflow_config(genomes, catalog)], runs["local"], os.environ, "local")
        local = result_files(os.path.join(runs["local"], "results"))
        if sorted(local) != expected_results(catalog_suffix):
            fail(f"the local run wrote {sorted(local)}, expected {expected_results(catalog_suffix)}")
        for genome in GENOMES:
            if local[f"{genome}/{genome}.tandril.txt"].count(b"\n") < 20:
                fail(f"{genome} has few repeats; the comparison proves little")

        cluster_folder = os.path.join(scratch, "cluster")
        os.mkdir(cluster_folder)
        cluster = Cluster(cluster_folder)
        try:
            cluster.start()
            print(f"cluster up after {time.monotonic() - started:.1f} s")

            # Snakemake's own Slurm support, with the shipped profile.  The
            # test's private cluster may be polled every second (the profile
            # keeps Snakemake's gentle default for shared clusters).
            log, seconds = snakemake(["--profile", profile, "--max-status-checks-per-second", "1",
                                      *workflow_config(genomes, catalog)], runs["slurm"], cluster.env, "slurm")
            print(f"--slurm run: {seconds:.1f} s")
            compare_results(local, result_files(os.path.join(runs["slurm"], "results")), "--slurm")
            first_jobs = check_slurm_jobs(cluster, log, "--slurm")

            # Plain sbatch with the job script Snakemake writes.
            log, seconds = snakemake(
                ["--jobs", "10", "--latency-wait", "30",
                 "--cluster", "sbatch --parsable --job-name=tandril_{rule}_{wildcards.genome}"
                              " --cpus-per-task={threads} --mem={resources.mem_mb} --output=" +
                              os.path.join(scratch, "sbatch-%j.log"),
                 *workflow_config(genomes, catalog)], runs["sbatch"], cluster.env, "sbatch")
            print(f"--cluster sbatch run: {seconds:.1f} s")
            compare_results(local, result_files(os.path.join(runs["sbatch"], "results")), "--cluster sbatch")
            if check_slurm_jobs(cluster, log, "--cluster sbatch") & first_jobs:
                fail("--cluster sbatch: Slurm job ids of the first run again")
            if len(cluster.jobs()) != 2 * len(GENOMES):
                fail(f"{len(cluster.jobs())} Slurm jobs ran, expected one scan per genome in each run")
        finally:
            cluster.stop()
    print(f"slurm workflow: three genomes, --slurm and --cluster sbatch equal to the local run: OK "
          f"({time.monotonic() - started:.1f} s)")
    return 0


def stop_on_signal(number, frame):
    raise SystemExit(f"stopped by signal {number}")


if __name__ == "__main__":
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, stop_on_signal)
    try:
        sys.exit(main())
    except TestFailure as e:
        print("FAIL: " + str(e))
        sys.exit(1)
