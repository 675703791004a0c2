#!/usr/bin/env python3
"""Literal model of tandril-classic, written step by step from the behaviour
contract.  run(argv) returns (stdout bytes, stderr bytes, exit status).  The
project's decision for records beyond 819,200 bases (the storage grows) needs
nothing here: a Python byte string holds any length.
"""
import os
import sys

from tandril_model import Exit, InputStream, OverBudget, printed

sys.setrecursionlimit(100000)

TYPE_NAMES = {2: b"dinucleotide", 3: b"trinucleotide", 4: b"tetranucleotide",
              5: b"pentanucleotide"}


def classic_read_description(stream, err):
    stored = bytearray()
    started = 0
    while stream.at_end == 0:
        c = stream.next_char()
        if c is None:
            break
        if c == 10:
            if started:
                return 1, bytes(stored)
            continue
        if not started:
            if c in (32, 9):
                continue
            started = 1
        if len(stored) < 1024:
            stored.append(c)
        else:
            err += b"warning: description line truncated\n"
    return 0, bytes(stored)


def classic_read_record(stream, name, err):
    if stream.at_end == 1:
        return None
    complete, description = classic_read_description(stream, err)
    if not complete:
        return None
    if description[:1] != b">":
        err += b"format error in input file:  missing '>'\n"
        raise Exit(1)
    bases = bytearray()
    while stream.at_end == 0:
        c = stream.next_char()
        if c is None:
            break
        if c == ord(">"):
            stream.push_back_char(c)
            break
        if 65 <= c <= 90 or 97 <= c <= 122:
            bases.append(c - 32 if c >= 97 else c)
        elif c in (10, 32, 9):
            continue
        else:
            err += b"bad char in sequence, file " + name + b": " + bytes([c]) + b"\n"
            raise Exit(1)
    if len(bases) == 0:
        err += b"? Null sequence encountered in file " + name + b" (ignored)\n"
        err += b"  " + printed(description) + b"\n"
        return None
    return (description, bytes(bases))


class ClassicModel:
    def __init__(self, out, budget):
        self.out = out
        self.budget = budget
        self.calls = 0

    def classic_extend(self, bases, state):
        self.calls += 1
        if self.budget is not None and self.calls > self.budget:
            raise OverBudget()
        length = len(bases)
        current = dict(state)
        best = dict(state)
        while True:
            if current["end"] >= length:
                break
            if current["score"] < 0:
                break
            base = bases[current["end"]]
            unit_base = bases[current["start"] + current["phase"]]
            if base == unit_base:
                current["score"] += 1
                current["end"] += 1
                self.advance(current)
            elif base == ord("N"):
                current["end"] += 1
                self.advance(current)
            else:
                current["score"] -= 6
                current["end"] += 1
                self.advance(current)
                if current["score"] >= 0 and current["depth"] < 5:
                    sub = dict(current)
                    sub["depth"] += 1
                    self.classic_extend(bases, sub)
                    choice = sub
                    dele = dict(current)
                    dele["depth"] += 1
                    dele["end"] -= 1
                    self.classic_extend(bases, dele)
                    if dele["score"] > choice["score"]:
                        choice = dele
                    ins = dict(current)
                    ins["depth"] += 1
                    ins["phase"] -= 1
                    if ins["phase"] < 0:
                        ins["phase"] = ins["unit_length"] - 1
                    self.classic_extend(bases, ins)
                    if ins["score"] > choice["score"]:
                        choice = ins
                    choice["depth"] -= 1
                    current = choice
            if current["score"] > best["score"]:
                best = dict(current)
        if best["score"] <= 8:
            return 0
        state.update(best)
        return 1

    @staticmethod
    def advance(st):
        st["phase"] += 1
        if st["phase"] == st["unit_length"]:
            st["phase"] = 0

    @staticmethod
    def classic_is_trivial_unit(bases, st):
        seed = bases[st["start"]:st["start"] + st["unit_length"]]
        if ord("N") in seed:
            return 1
        if all(b == seed[0] for b in seed):
            return 1
        return 0

    def classic_scan(self, record):
        description, bases = record
        length = len(bases)
        start = 0
        already = 0
        while not start > length:
            accepted = None
            for ul in (2, 3, 4, 5):
                st = dict(start=start, end=start + ul, unit_length=ul, phase=0,
                          score=0, depth=0)
                if start + ul > length:
                    continue
                if self.classic_is_trivial_unit(bases, st):
                    continue
                if self.classic_extend(bases, st):
                    accepted = st
                    break
            if accepted is not None:
                self.classic_report(record, accepted, already)
                already = 1
                start = accepted["end"]
            else:
                start += 1

    def classic_report(self, record, st, already):
        description, bases = record
        out = self.out
        if already == 0:
            out += printed(description) + b"\n"
        out += b"%s %d : %d -- length %d score %d\n" % (
            TYPE_NAMES[st["unit_length"]], st["start"] + 1, st["end"],
            st["end"] - st["start"], st["score"])
        counter = 0
        for i in range(st["start"], st["end"]):
            if counter == 60:
                out += b"\n"
                counter = 1
            else:
                counter += 1
            out.append(bases[i])
        out += b"\n"


def run(argv, budget=None):
    out = bytearray()
    err = bytearray()
    try:
        status = main(argv, out, err, budget)
    except Exit as e:
        status = e.status
    return bytes(out), bytes(err), status


def main(argv, out, err, budget):
    if len(argv) != 2:
        err += b"Usage: " + (argv[0] if argv else b"") + b" <fasta format sequence file name>\n"
        return 1
    name = argv[1]
    stream = InputStream()
    stream.open_input(name, err)
    stream.reset_input(err)
    model = ClassicModel(out, budget)
    while stream.at_end == 0:
        record = classic_read_record(stream, name, err)
        if record is not None:
            model.classic_scan(record)
    return 0


if __name__ == "__main__":
    o, e, st = run([os.fsencode(a) for a in sys.argv])
    sys.stdout.buffer.write(o)
    sys.stderr.buffer.write(e)
    sys.exit(st)
