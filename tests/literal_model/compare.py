#!/usr/bin/env python3
"""Compare tandril and tandril-classic with their literal models on seeded
random cases: random FASTA-ish files (valid and broken) and random command
lines.  Standard output bytes, standard error bytes and the exit status must
agree.  Cases whose literal extension exceeds a budget of calls are skipped.

usage: compare.py TANDRIL TANDRIL_CLASSIC [--seconds S] [--cases N]
                  [--seed K] [--budget CALLS] [--keep DIR] [--threads LIST]
With --threads 2,3,15 every tandril case is run once more with --threads set
to one of the listed counts, drawn at random, and must give the same bytes.
Exit status 0 when every compared case agrees, 1 otherwise.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import classic_model  # noqa: E402
import tandril_model  # noqa: E402

BASES = "ACGT"
ODD_LETTERS = "NXRYKMSWBDHVU"


# ---------------------------------------------------------------- sequences
def planted_repeat(rng):
    unit = "".join(rng.choice(BASES) for _ in range(rng.randint(1, 6)))
    text = list(unit * rng.randint(2, 14) + unit[:rng.randint(0, len(unit))])
    for _ in range(rng.choice([0, 0, 0, 1, 1, 2, 3])):
        kind = rng.random()
        i = rng.randrange(len(text))
        if kind < 0.4:
            text[i] = rng.choice(BASES)
        elif kind < 0.6:
            text.insert(i, rng.choice(BASES))
        elif kind < 0.8:
            if len(text) > 1:
                del text[i]
        else:
            text[i] = "N"
    return "".join(text)


def random_bases(rng):
    target = rng.choice([0, 1, 2, 5, 11, 20, 40, 70, 110, 150])
    parts = []
    size = 0
    while size < target:
        if rng.random() < 0.5:
            piece = "".join(rng.choice(BASES) for _ in range(rng.randint(0, 12)))
        else:
            piece = planted_repeat(rng)
        parts.append(piece)
        size += len(piece)
    seq = list("".join(parts)[:max(target, 0)] if rng.random() < 0.5 else "".join(parts))
    # Letters and symbols that the readers treat specially.
    for _ in range(rng.choice([0, 0, 0, 1, 2, 4])):
        if seq:
            seq[rng.randrange(len(seq))] = rng.choice(ODD_LETTERS + "-*n")
    if rng.random() < 0.3:
        seq = [c.lower() if rng.random() < 0.5 else c for c in seq]
    return "".join(seq)


def fold(rng, seq):
    width = rng.choice([5, 10, 60, 80, 1000])
    lines = [seq[i:i + width] for i in range(0, len(seq), width)] or [""]
    out = []
    for line in lines:
        if rng.random() < 0.05:
            line = " " + line
        if rng.random() < 0.05:
            line = line + "\t"
        out.append(line)
        if rng.random() < 0.05:
            out.append("")
    return "\n".join(out) + "\n"


def random_description(rng):
    kind = rng.random()
    if kind < 0.05:
        body = "".join(rng.choice("abcXYZ 0123") for _ in range(rng.randint(1020, 1500)))
    elif kind < 0.08:
        body = "d\0x"
    elif kind < 0.11:
        body = "cr\rin"
    else:
        body = rng.choice(["seq", "chr1 test", "r", "", "x y\tz"]) + str(rng.randint(0, 99))
    lead = rng.choice(["", "", "", "", " ", "\t", "  \t"])
    return lead + ">" + body


def random_file(rng):
    if rng.random() < 0.03:
        return b""
    text = ""
    if rng.random() < 0.1:
        text += rng.choice(["\n", "\n\n", "  \n", "\t\n"])
    if rng.random() < 0.04:
        text += rng.choice(["ACGT\n", "hello\n", "ACGT"])
    for _ in range(rng.randint(1, 4)):
        text += random_description(rng) + "\n"
        if rng.random() < 0.03:
            # A long plain record, so that line ends meet the 10240-byte blocks.
            seq = "".join(rng.choice(BASES) for _ in range(rng.randint(9000, 22000)))
            text += fold(rng, seq)
            continue
        if rng.random() < 0.08:
            continue  # empty record
        seq = random_bases(rng)
        if rng.random() < 0.04 and seq:
            i = rng.randrange(len(seq))
            seq = seq[:i] + ">mid" + str(i) + "\n" + seq[i:]
        text += fold(rng, seq)
    data = bytearray(text.encode("latin-1"))
    # Bytes that end the run with a message.
    if rng.random() < 0.08 and data:
        bad = rng.choice([b"7", b".", b"\0", b"\x80", b"\xff", b"\r", b"!", b"\x1f"])
        data[rng.randrange(len(data)):0] = bad
    if rng.random() < 0.15:
        data = data.replace(b"\n", b"\r\n")
    elif rng.random() < 0.05:
        out = bytearray()
        for b in data:
            if b == 10 and rng.random() < 0.5:
                out += b"\r\n"
            else:
                out.append(b)
        data = out
    if rng.random() < 0.05 and data:
        data[rng.randrange(len(data)):0] = b"\x1a"
    if rng.random() < 0.1 and data.endswith(b"\n"):
        data = data[:-1]
        if data.endswith(b"\r") and rng.random() < 0.5:
            data = data[:-1]
    if data[:2] == b"\x1f\x8b":
        data = b"\n" + data
    return bytes(data)


# ---------------------------------------------------------------- command lines
NUMBER_VALUES = {
    "u": lambda r: r.choice([5, 5, 4, 3, 2, 1, 6, 0]),
    "v": lambda r: r.choice([2, 1, 1, 3, 4, 5, 0, 6]),
    "m": lambda r: r.choice([1, 1, 2, 3, 5, 0]),
    "n": lambda r: r.choice([-6, -3, -2, -7, -10, -1, 0, -60000]),
    "s": lambda r: r.choice([8, 5, 3, 1, 12, 20, 0, -3]),
    "e": lambda r: r.choice([-1, -5, 0, 2, 5, 10, 20, 50, 100, 101]),
    "f": lambda r: r.choice([-1, -1, -3, -10, -100, 0, 5]),
    "d": lambda r: r.choice([1000, 1, 2, 3, 5, 0, -4]),
    "r": lambda r: r.choice([5, 0, 1, 2, 3, 4, -1]),
    "R": lambda r: r.choice([5, 0, 1, 2, 3, -1]),
    "F": lambda r: r.choice([0, 1, 3, 10, 1000, 1001, -1]),
    "L": lambda r: r.choice([0, 5, 12, 13, 20, -1]),
    "l": lambda r: r.choice([60, 10, 1, 3, 0, -1, -2, 7]),
}
EXTREME_VALUES = ["99999999999", "-99999999999", "2147483647", "-2147483648",
                  "2147483648", "3x", "x", " 7", "+5", "", "-0", "\t-2", "0009", "/5",
                  "-", "--", "\n4", "+-3", "0x10"]
FLAGS = "axzjpA"


def number_text(rng, letter):
    if rng.random() < 0.06:
        value = rng.choice(EXTREME_VALUES)
        # Keep the literal extension small: no huge match score or degrade.
        if letter in "md" and value in ("99999999999", "2147483647", "2147483648"):
            value = "3x"
        return value
    return str(NUMBER_VALUES[letter](rng))


def random_options(rng):
    words = []
    for _ in range(rng.choice([0, 0, 1, 1, 2, 3, 4, 6])):
        prefix = "/" if rng.random() < 0.15 else "-"
        if rng.random() < 0.35:
            group = "".join(rng.choice(FLAGS) for _ in range(rng.randint(1, 3)))
            if rng.random() < 0.3:
                letter = rng.choice(list(NUMBER_VALUES))
                value = number_text(rng, letter)
                if rng.random() < 0.5 and value:
                    words.append(prefix + group + letter + value)
                else:
                    words += [prefix + group + letter, value]
            else:
                words.append(prefix + group)
        else:
            letter = rng.choice(list(NUMBER_VALUES))
            value = number_text(rng, letter)
            if rng.random() < 0.4 and value and not value[0].isspace():
                words.append(prefix + letter + value)
            else:
                words += [prefix + letter, value]
    return words


def tandril_argv(rng, file_name, abs_name):
    words = random_options(rng)
    fault = rng.random()
    if fault < 0.03:
        words.insert(rng.randint(0, len(words)), rng.choice(["-h", "-q", "-:", "-?", "/", "--word", "--help-me", "-ah",
                                                              "--thread", "--formats=bed", "---", "--Help", "--=x",
                                                              "--outputs=bed:x", "--motive"]))
    r = rng.random()
    name = abs_name if r < 0.3 else ("-odd.fa" if r < 0.36 else file_name)
    ending = rng.random()
    if ending < 0.1:
        words.append("--")
    elif ending < 0.15:
        words.append("-")
    if fault < 0.97 or rng.random() < 0.5:
        words.append(name)
    if 0.03 <= fault < 0.06:
        words.append(rng.choice(["-a", name, "-m", "extra.fa"]))
    elif 0.06 <= fault < 0.08 and words:
        words[-1] = rng.choice(["missing.fa", "dir"])
    elif 0.08 <= fault < 0.09:
        words = words[:-1] + ["-m"]
    return words


def classic_argv(rng, file_name, abs_name):
    r = rng.random()
    if r < 0.03:
        return []
    if r < 0.06:
        return [file_name, file_name]
    if r < 0.08:
        return [rng.choice(["missing.fa", "dir", "-"])]
    r = rng.random()
    return [abs_name if r < 0.3 else ("-odd.fa" if r < 0.35 else file_name)]


# ---------------------------------------------------------------- running
def run_binary(path, argv0, words, cwd):
    proc = subprocess.run([argv0] + words, executable=path, cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return proc.stdout, proc.stderr, proc.returncode


def run_model(module, argv0, words, cwd, budget):
    old = os.getcwd()
    os.chdir(cwd)
    try:
        return module.run([os.fsencode(argv0)] + [os.fsencode(w) for w in words], budget)
    except tandril_model.OverBudget:
        return None
    finally:
        os.chdir(old)


def describe(result):
    out, err, status = result
    return "status %d\n--- stdout (%d bytes)\n%r\n--- stderr (%d bytes)\n%r" % (
        status, len(out), out[:1500], len(err), err[:1500])


def report_difference(args, case, which, argv0, words, data, expected, actual, outcomes):
    """Counts the outcome; prints and keeps a case that differs.  Returns 1
    for a difference, 0 otherwise."""
    key = (which, actual[2], "out" if actual[0] else "-")
    outcomes[key] = outcomes.get(key, 0) + 1
    if actual == expected:
        return 0
    print("DIFFERENCE seed %d case %d %s argv %r" % (args.seed, case, which, [argv0] + words))
    print("file %r" % data[:3000])
    print("== model\n" + describe(expected))
    print("== program\n" + describe(actual))
    sys.stdout.flush()
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        stem = os.path.join(args.keep, "s%d_c%d_%s_%d" % (args.seed, case, which, len(words)))
        with open(stem + ".fa", "wb") as f:
            f.write(data)
        with open(stem + ".argv", "w") as f:
            f.write(repr([argv0] + words) + "\n")
    return 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tandril")
    ap.add_argument("classic")
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--cases", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--budget", type=int, default=30000)
    ap.add_argument("--keep", default=None, help="directory for failing cases")
    ap.add_argument("--verbose", action="store_true", help="print a count of outcomes")
    ap.add_argument("--threads", default="", help="comma-separated thread counts to run tandril with as well")
    args = ap.parse_args()
    tandril = os.path.abspath(args.tandril)
    classic = os.path.abspath(args.classic)

    work = tempfile.mkdtemp(prefix="literal_model_")
    os.mkdir(os.path.join(work, "dir"))
    file_name = "in.fa"
    abs_name = os.path.join(work, file_name)
    rng = random.Random(args.seed)
    thread_counts = [int(t) for t in args.threads.split(",") if t]
    deadline = time.monotonic() + args.seconds
    compared = skipped = failures = 0
    outcomes = {}
    case = 0
    try:
        while True:
            if args.cases and case >= args.cases:
                break
            if not args.cases and time.monotonic() >= deadline:
                break
            case += 1
            data = random_file(rng)
            with open(abs_name, "wb") as f:
                f.write(data)
            if case == 1:
                os.link(abs_name, os.path.join(work, "-odd.fa"))
            for which in ("tandril", "classic"):
                if which == "tandril":
                    words = tandril_argv(rng, file_name, abs_name)
                    path, module = tandril, tandril_model
                    argv0 = rng.choice(["tandril", path, "./t"])
                else:
                    words = classic_argv(rng, file_name, abs_name)
                    path, module = classic, classic_model
                    argv0 = rng.choice(["tandril-classic", path])
                expected = run_model(module, argv0, words, work, args.budget)
                if expected is None:
                    skipped += 1
                    continue
                runs = [(words, run_binary(path, argv0, words, work))]
                if which == "tandril" and thread_counts:
                    # The threads setting must change nothing a user sees,
                    # errors and usage texts included.
                    count = str(rng.choice(thread_counts))
                    threaded = (["--threads=" + count] if rng.random() < 0.5 else ["--threads", count]) + words
                    runs.append((threaded, run_binary(path, argv0, threaded, work)))
                for words, actual in runs:
                    compared += 1
                    failures += report_difference(args, case, which, argv0, words, data, expected, actual, outcomes)
                if failures >= 20:
                    break
            if failures >= 20:
                break
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("literal model: seed %d, %d runs compared, %d skipped over budget, %d differences"
          % (args.seed, compared, skipped, failures))
    if args.verbose:
        for key in sorted(outcomes):
            print("  %-8s status %d %-3s %d" % (key + (outcomes[key],)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
