#!/usr/bin/env python3
"""Runs workflows/Snakefile over two small genomes (one gzip, one plain) and
checks that every genome gets the same native report, BED, statistics and
HTML report as tandril run by hand, and that the merged table holds every
row of every genome's statistics.  Runs it once with tandril itself and once
with a stand-in for a tandril that reads no gzip and takes no --threads, so
that the workflow's fallbacks are exercised too.  Each genome is scanned
once, and the scan's memory follows the genome's largest record.

usage: workflow_test.py TANDRIL SNAKEFILE DATA_DIR
Exit status 77 (skipped) when snakemake is not installed.
"""

import gzip
import math
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

SKIPPED = 77
# Options for every genome: the small genomes hold few repeats by default.
OPTIONS = ["-v", "1", "-s", "6", "-n", "-3"]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(arguments, **kwargs):
    return subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def stats_rows(path):
    totals, header, rows = [], None, []
    for line in read(path).decode().splitlines():
        fields = line.split("\t")
        if line.startswith("# "):
            totals.append((fields[0][2:], fields[1]))
        elif header is None:
            header = fields
        else:
            rows.append(fields)
    return totals, header, rows


def write_old_tandril(path, tandril):
    """A tandril that, like one built before gzip input and --threads, stops
    with status 2 on --threads and with status 1 on a gzip file."""
    with open(path, "w") as f:
        f.write(f"""#!/bin/sh
for a in "$@"; do
  case "$a" in --threads*) echo "usage" >&2; exit 2;; esac
done
for last in "$@"; do :; done
if [ -f "$last" ] && [ "$(head -c 2 "$last" | od -An -tx1 | tr -d ' ')" = "1f8b" ]; then
  echo "bad char in sequence" >&2; exit 1
fi
exec {tandril} "$@"
""")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def run_workflow(snakefile, work, genomes, out, tandril):
    done = run(["snakemake", "-s", snakefile, "--cores", "4", "--printshellcmds", "--directory", work, "--config",
                f"input_dir={genomes}", f"out_dir={out}", f"tandril={tandril}",
                "options=" + " ".join(OPTIONS)])
    if done.returncode != 0:
        fail(f"snakemake with {tandril} ended with status {done.returncode}:\n" + done.stderr.decode()[-3000:])
    again = run(["snakemake", "-s", snakefile, "--cores", "4", "--directory", work, "--dry-run", "--config",
                 f"input_dir={genomes}", f"out_dir={out}", f"tandril={tandril}",
                 "options=" + " ".join(OPTIONS)])
    if again.returncode != 0 or b"Nothing to be done" not in again.stdout + again.stderr:
        fail("a second run of the workflow would do work again:\n" + again.stdout.decode()[-2000:])
    return (done.stdout + done.stderr).decode()


def check_results(tandril, scratch, plain, out, label):
    for genome, fasta in plain.items():
        base = os.path.join(out, genome, genome)
        native = run([tandril, "--stats=" + os.path.join(scratch, genome + ".tsv"), *OPTIONS, fasta])
        bed = run([tandril, "--format=bed", *OPTIONS, fasta])
        if native.returncode != 0 or bed.returncode != 0:
            fail(f"tandril by hand failed on {fasta}")
        if read(base + ".tandril.txt") != native.stdout:
            fail(f"{label}: native report of {genome} differs from tandril's own")
        if read(base + ".bed") != bed.stdout:
            fail(f"{label}: BED of {genome} differs from tandril --format=bed")
        if read(base + ".stats.tsv") != read(os.path.join(scratch, genome + ".tsv")):
            fail(f"{label}: statistics of {genome} differ from tandril --stats")
        page = read(base + ".report.html").decode()
        if "<svg" not in page or 'id="chart-unit-lengths"' not in page:
            fail(f"{label}: the report of {genome} has no charts")
        if len(native.stdout.splitlines()) < 2:
            fail(f"{label}: {genome} has no repeats; the test proves nothing")

    merged = read(os.path.join(out, "all_genomes.stats.tsv")).decode().splitlines()
    expected = []
    header = None
    for genome in sorted(plain):
        totals, this_header, rows = stats_rows(os.path.join(out, genome, genome + ".stats.tsv"))
        header = ["genome"] + [name for name, _ in totals] + this_header
        expected += ["\t".join([genome] + [value for _, value in totals] + row) for row in rows]
    if merged[0].split("\t") != header:
        fail(f"{label}: merged header is {merged[0]!r}")
    if merged[1:] != expected:
        fail(f"{label}: merged rows differ from the genomes' statistics")


def dry_run_jobs(snakefile, work, genomes, tandril, settings):
    """The scan jobs a dry run would start: (genome, threads, mem_mb)."""
    done = run(["snakemake", "-s", snakefile, "--cores", "16", "--dry-run", "--directory", work, "--config",
                f"input_dir={genomes}", "out_dir=dry", f"tandril={tandril}", *settings])
    if done.returncode != 0:
        fail("dry run failed:\n" + (done.stdout + done.stderr).decode()[-3000:])
    jobs = []
    for block in done.stdout.decode().split("\n\n"):
        if "rule scan:" in block:
            genome = re.search(r"wildcards: genome=(\S+)", block).group(1)
            threads = int(re.search(r"threads: (\d+)", block).group(1)) if "threads:" in block else 1
            memory = int(re.search(r"mem_mb=(\d+)", block).group(1))
            jobs.append((genome, threads, memory))
    return sorted(jobs)


def check_resources(snakefile, work, genomes, tandril):
    """Threads by the genome's bases and memory by its largest record (from a
    samtools index when there is one, else bounded by the file's size, five
    times it for gzip) plus the workspace and a share for each thread."""
    index = os.path.join(genomes, "pseudocat.fasta.fai")
    with open(index, "w") as f:
        # A genome of 950 Mbp whose largest record has 300,000,000 bases.
        f.write("chrA\t300000000\t6\t60\t61\nchrB\t650000000\t305000010\t60\t61\n")
    try:
        gz_size = os.path.getsize(os.path.join(genomes, "lambda.fa.gz"))
        jobs = dry_run_jobs(snakefile, work, genomes, tandril, [])
        # A thread for each started 100 Mbp, at most 4 by default, and
        # 64 MiB more for each thread beyond the first.
        expected = [("lambda", 1, math.ceil(5 * gz_size / 2**20) + 256), ("pseudocat", 4, 620 + 256 + 3 * 64)]
        if jobs != expected:
            fail(f"scan resources: {jobs}, expected {expected}")
        jobs = dry_run_jobs(snakefile, work, genomes, tandril, ["threads=16"])
        if jobs[1] != ("pseudocat", 10, 620 + 256 + 9 * 64):
            fail(f"scan resources with threads=16: {jobs}")
    finally:
        os.remove(index)
    plain_size = os.path.getsize(os.path.join(genomes, "pseudocat.fasta"))
    if dry_run_jobs(snakefile, work, genomes, tandril, [])[1][2] != math.ceil(plain_size / 2**20) + 256:
        fail("without an index the memory of a plain genome is not bounded by its size")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    tandril, snakefile, data = (os.path.abspath(a) for a in sys.argv[1:])
    if shutil.which("snakemake") is None:
        print("snakemake is not installed: skipped")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="tandril_workflow_") as scratch:
        genomes = os.path.join(scratch, "genomes")
        os.mkdir(genomes)
        # lambda stays compressed, pseudocat is plain; a file of another
        # kind in the directory is left alone.
        shutil.copy(os.path.join(data, "lambda_virus.fa.gz"), os.path.join(genomes, "lambda.fa.gz"))
        plain = {"lambda": os.path.join(scratch, "lambda.fa"), "pseudocat": os.path.join(genomes, "pseudocat.fasta")}
        with gzip.open(os.path.join(data, "lambda_virus.fa.gz"), "rb") as src, open(plain["lambda"], "wb") as dst:
            shutil.copyfileobj(src, dst)
        with gzip.open(os.path.join(data, "pseudocat.fa.gz"), "rb") as src, open(plain["pseudocat"], "wb") as dst:
            shutil.copyfileobj(src, dst)
        with open(os.path.join(genomes, "README.txt"), "w") as f:
            f.write("not a genome\n")

        out = os.path.join(scratch, "results")
        log = run_workflow(snakefile, scratch, genomes, out, tandril)
        check_results(tandril, scratch, plain, out, "tandril")
        if "rule unpack" in log:
            fail("a genome was decompressed for a tandril that reads gzip")
        if log.count("rule scan:") != len(plain) or "rule bed:" in log:
            fail("each genome is not scanned exactly once")
        check_resources(snakefile, scratch, genomes, tandril)

        old = os.path.join(scratch, "old-tandril")
        write_old_tandril(old, tandril)
        if run([old, "--threads", "1", plain["lambda"]]).returncode != 2:
            fail("the stand-in takes --threads")
        out_old = os.path.join(scratch, "results-old")
        log = run_workflow(snakefile, scratch, genomes, out_old, old)
        check_results(tandril, scratch, plain, out_old, "tandril without gzip and threads")
        if "--threads" in log:
            fail("--threads passed to a tandril that rejects it")
        if log.count("rule unpack") != 1:
            fail("the gzip genome was not decompressed once for a tandril that reads no gzip")
        unpacked = os.path.join(out_old, "unpacked")
        if os.path.isdir(unpacked) and os.listdir(unpacked):
            fail("decompressed copies were left behind")
    print("workflow: both genomes, both tandrils: OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
