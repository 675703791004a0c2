#!/usr/bin/env python3
"""Seeded inputs for the benchmarks of tandril: hard cases for the
extension behind long repeats (each also at twice its size, to see how
the time grows), a long single record, and a stream of many records.

  make_cases.py flanks DIR          the long-flank cases, written into DIR
  make_cases.py long FILE MBP       one record of MBP million random bases
  make_cases.py satellite FILE MBP  a CATTC satellite of MBP million bases (3 %
                                    substitutions, 1 % insertions and deletions)
                                    between 1000 random bases on each side
  make_cases.py run FILE MBP BASE   one record of MBP million copies of BASE
  make_cases.py ca_satellite FILE   a CA satellite of 1 million bases (3 %
                                    substitutions, 1 % insertions and deletions)
                                    inside 4.2 million random bases
  make_cases.py prefix IN OUT BASES the first BASES bases of the first record
                                    of the FASTA file IN
  make_cases.py stream GB LARGEST   many records, GB in all, to stdout;
                                    the largest has LARGEST million bases

Same seed, same arguments: the same bytes.  Standard library only.
"""
import os
import random
import sys

LINE = 60


def fasta(name, seq):
    lines = [seq[i:i + LINE] for i in range(0, len(seq), LINE)]
    return b">" + name.encode() + b"\n" + b"\n".join(lines) + b"\n"


def random_bases(rng, n):
    # One random byte per base, mapped to A, C, G, T by its two low bits.
    table = bytes(b"ACGT"[i & 3] for i in range(256))
    return rng.randbytes(n).translate(table)


def noisy_array(rng, unit, length, substitutions, indels):
    """length bases of unit repeated, with point substitutions and
    one-base insertions and deletions at the given rates."""
    out = bytearray()
    phase = 0
    while len(out) < length:
        r = rng.random()
        expected = unit[phase]
        if r < substitutions:
            out.append(rng.choice([b for b in b"ACGT" if b != expected]))
        elif r < substitutions + indels / 2:
            out.append(rng.choice(b"ACGT"))  # an extra base; the unit base follows
            continue
        elif r < substitutions + indels:
            pass  # the unit base is missing
        else:
            out.append(expected)
        phase = (phase + 1) % len(unit)
    return bytes(out[:length])


def flank_cases(folder):
    os.makedirs(folder, exist_ok=True)
    cases = []
    for scale in (1, 2):
        rng = random.Random(20261230 + scale)
        # A perfect run of CA units followed by random bases.
        seq = random_bases(rng, 100) + b"CA" * (200 * scale) + random_bases(rng, 1000 * scale)
        cases.append((f"ca{200 * scale}_flank{1000 * scale}", seq))
        # ATTCC with 5 % substitutions followed by random bases.
        seq = (random_bases(rng, 100) + noisy_array(rng, b"ATTCC", 20000 * scale, 0.05, 0.0)
               + random_bases(rng, 1000 * scale))
        cases.append((f"attcc{20 * scale}k_flank{1000 * scale}", seq))
        # A CATTC satellite with 3 % substitutions and 1 % insertions and deletions.
        seq = (random_bases(rng, 1000) + noisy_array(rng, b"CATTC", 1000000 * scale, 0.03, 0.01)
               + random_bases(rng, 1000))
        cases.append((f"cattc{scale}m", seq))
    for name, seq in cases:
        with open(os.path.join(folder, name + ".fa"), "wb") as f:
            f.write(fasta(name, seq))
        print(os.path.join(folder, name + ".fa"))


def long_record(path, mbp):
    rng = random.Random(250)
    with open(path, "wb") as f:
        f.write(fasta(f"random_{mbp}Mbp", random_bases(rng, int(mbp * 1000000))))


def satellite(path, mbp):
    rng = random.Random(1000 + int(mbp))
    seq = (random_bases(rng, 1000) + noisy_array(rng, b"CATTC", int(mbp * 1000000), 0.03, 0.01)
           + random_bases(rng, 1000))
    with open(path, "wb") as f:
        f.write(fasta(f"cattc_{mbp}Mbp", seq))


def ca_satellite(path):
    rng = random.Random(42)
    seq = (random_bases(rng, 1600000) + noisy_array(rng, b"CA", 1000000, 0.03, 0.01)
           + random_bases(rng, 1600000))
    with open(path, "wb") as f:
        f.write(fasta("ca_satellite_1Mbp_in_4.2Mbp", seq))


def prefix(source, path, bases):
    name, seq, records = None, bytearray(), 0
    with open(source, "rb") as f:
        for line in f:
            if line.startswith(b">"):
                records += 1
                if records > 1:
                    break
                name = line[1:].split()[0].decode() if line[1:].split() else "record"
            elif records == 1:
                seq += line.strip()
                if len(seq) >= bases:
                    break
    with open(path, "wb") as f:
        f.write(fasta(f"{name}_first_{bases}", bytes(seq[:bases])))


def base_run(path, mbp, base):
    with open(path, "wb") as f:
        f.write(fasta(f"run_{base}_{mbp}Mbp", base.encode() * int(mbp * 1000000)))


def stream(gigabytes, largest_mbp):
    """Records of 1 to largest/2 million bases and one of largest, in a
    seeded order, until the total reaches the size asked for."""
    rng = random.Random(5)
    total = int(gigabytes * 1e9)
    largest = int(largest_mbp * 1e6)
    block = random_bases(rng, largest)  # slices of one block: fast to write
    out = sys.stdout.buffer
    written = 0
    index = 0
    place_largest = rng.randrange(3, 8)
    while written < total:
        n = largest if index == place_largest else rng.randrange(1000000, max(largest // 2, 1000001))
        n = min(n, max(total - written, 1))
        start = rng.randrange(0, largest - n + 1)
        out.write(fasta(f"stream_{index} {n}", block[start:start + n]))
        written += n
        index += 1
    out.flush()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "flanks":
        flank_cases(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "long":
        long_record(sys.argv[2], float(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] == "satellite":
        satellite(sys.argv[2], float(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "ca_satellite":
        ca_satellite(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "prefix":
        prefix(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif len(sys.argv) == 5 and sys.argv[1] == "run":
        base_run(sys.argv[2], float(sys.argv[3]), sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == "stream":
        stream(float(sys.argv[2]), float(sys.argv[3]))
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main()
