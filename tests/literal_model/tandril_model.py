#!/usr/bin/env python3
"""Literal model of tandril, written step by step as its behaviour is described.

It is deliberately slow and plain: every procedure follows the written steps,
with no shortcut, so that it can serve as an independent reference for the
C++ program.  run(argv) returns (stdout bytes, stderr bytes, exit status).
These choices of the program are modelled as it makes them: an argument beginning with '/' that holds a second '/' is the file
name; "/" alone is a fault; option numbers saturate to the 32-bit range;
scores are unbounded integers (the program uses 64-bit arithmetic); a
candidate whose first unit reaches past the record end is passed over.
"""
import os
import sys

sys.setrecursionlimit(100000)

INT_MAX = 2**31 - 1
INT_MIN = -2**31


class Exit(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


class OverBudget(Exception):
    pass


USAGE_LINES = [
    "Usage: %s -umnsfr _fasta_file",
    "where:",
    "-a      show all (even when there is no repeat)",
    "-x      dont bother finding the canonical repeat unit",
    "-u int  max unit length [-v, 5]",
    "-v int  min unit length [1, -u]",
    "-m int  points for a match [1,)",
    "-n int  points for a mis-match (,-1]",
    "-s int  min score [5,)",
    "-j      adjust scores for the first unit cell.",
    "-e int  errors per 100 bases, -ve means ignore [-1,100].",
    "-p      report score as percent perfection.",
    "-f int  fail score (,-1]",
    "-d int  max degrade and still continue, in bases.",
    "-r int  max recursion [0, 100] (0 ==> perfect only)",
    "-R int  max recursion [0, 100], and do recursions only if",
    "        score is at least unit length times score for a match.",
    "        Zero implies only perfect repeats will be found.",
    "-A      set -r automatically (by unit cell), and set -j.",
    "-F int  output this many bases flanking the repeat [0, 1000].",
    "-L int  min length of SSR to report.",
    "-l int  max chars on an output line [-1,).",
    "        -1 means no limit, or one line no matter how long ",
    "        0 means dont output the repeat sequence at all",
    "-z      do not collapse unit cell to canonical strand",
]

OPTION_STRING = b"hAajpxzd:u:v:m:n:s:e:f:r:F:R:l:L:"


# ---------------------------------------------------------------- input stream
class InputStream:
    """The one input file, read as text: CR LF -> LF, first Ctrl-Z ends it."""

    def __init__(self):
        self.data = b""
        self.position = 0
        self.pushback = None
        self.at_end = 0

    def open_input(self, name, err):
        try:
            fd = os.open(name, os.O_RDONLY)
        except OSError:
            err += b"unable to open file " + name + b"\n"
            raise Exit(1)
        chunks = []
        try:
            while True:
                block = os.read(fd, 1 << 20)
                if not block:
                    break
                chunks.append(block)
        except OSError as e:
            # The first read happens at the first next_char, before anything
            # is written, so reporting it here gives the same streams.
            self.read_error = e.errno
        else:
            self.read_error = None
        finally:
            os.close(fd)
        raw = b"".join(chunks)
        cut = raw.find(b"\x1a")
        if cut >= 0:
            raw = raw[:cut]
        self.data = raw.replace(b"\r\n", b"\n")

    def reset_input(self, err):
        self.position = 0
        self.pushback = None
        self.at_end = 0
        if self.read_error is not None:
            err += b"error reading file! errno = %d\n" % self.read_error
            raise Exit(1)

    def next_char(self):
        if self.pushback is not None:
            c = self.pushback
            self.pushback = None
            return c
        if self.position == len(self.data):
            self.at_end = 1
            return None
        c = self.data[self.position]
        self.position += 1
        return c

    def push_back_char(self, c):
        self.pushback = c


# ---------------------------------------------------------------- options
class Scanner:
    def __init__(self):
        self.option_index = 1
        self.option_argument = None
        self.group = None  # (argument index, character index)


def next_option(sc, argv):
    argc = len(argv)
    letter = None
    pos = None
    if sc.group is not None:
        ai, ci = sc.group
        ci += 1
        if ci < len(argv[ai]):
            letter = argv[ai][ci]
            pos = (ai, ci)
            sc.group = pos
        else:
            sc.group = None
    if letter is None:
        if sc.option_index >= argc:
            return -1
        cand = argv[sc.option_index]
        sc.option_index += 1
        if len(cand) == 0 or cand[0] not in b"-/":
            sc.option_index -= 1
            sc.option_argument = None
            return -1
        if cand == b"-" or cand == b"--":
            sc.option_argument = None
            return -1
        # Project decision: '/' plus a second '/' is an absolute path, the file.
        if cand[0:1] == b"/" and b"/" in cand[1:]:
            sc.option_index -= 1
            sc.option_argument = None
            return -1
        # Project decision: "/" alone is a letter outside the option string.
        if cand == b"/":
            sc.option_argument = None
            sc.group = None
            return ord("?")
        letter = cand[1]
        pos = (sc.option_index - 1, 1)
    if letter == ord(":"):
        return ord("?")
    k = OPTION_STRING.find(bytes([letter]))
    if k < 0:
        sc.option_argument = None
        sc.group = None
        return ord("?")
    if k + 1 < len(OPTION_STRING) and OPTION_STRING[k + 1] == ord(":"):
        arg = argv[pos[0]]
        if pos[1] + 1 < len(arg):
            sc.option_argument = arg[pos[1] + 1:]
        elif sc.option_index < argc:
            sc.option_argument = argv[sc.option_index]
            sc.option_index += 1
        else:
            sc.option_argument = None
            return ord("?")
        sc.group = None
        return letter
    sc.option_argument = None
    sc.group = pos
    return letter


# Project decision: a "--name" argument met between arguments is a long
# option, taken whole.  An unknown one is a fault of the command line like any
# other (the usage text alone); the comparison never passes a known long
# option (their outputs are not modelled), so the model knows their names only
# to refuse them.
LONG_OPTION_NAMES = [b"help", b"version", b"progress", b"format", b"stats", b"report", b"threads",
                     b"motif", b"min-copies", b"min-span", b"acgt-only", b"merge-adjacent", b"input", b"output"]


def take_long_option(sc, argv):
    """Between arguments, an argument of "--" and more is a long option.
    Returns True when it took an unknown one, False when there is none."""
    if sc.group is not None and sc.group[1] + 1 < len(argv[sc.group[0]]):
        return False
    if sc.option_index >= len(argv):
        return False
    cand = argv[sc.option_index]
    if not (cand.startswith(b"--") and len(cand) > 2):
        return False
    sc.option_index += 1
    sc.group = None
    name = cand[2:].split(b"=", 1)[0]
    if name in LONG_OPTION_NAMES:
        raise NotImplementedError("known long options are not modelled")
    return True


def read_number(text):
    i = 0
    while i < len(text) and text[i] in b" \t\n\v\f\r":
        i += 1
    sign = 1
    if i < len(text) and text[i] in b"+-":
        if text[i] == ord("-"):
            sign = -1
        i += 1
    value = 0
    while i < len(text) and 48 <= text[i] <= 57:
        value = value * 10 + (text[i] - 48)
        i += 1
    value *= sign
    return max(INT_MIN, min(INT_MAX, value))


def default_settings():
    return dict(min_unit=2, max_unit=5, match_score=1, mismatch_score=-6,
                min_score=8, fail_score=-1, max_recursion=5, line_width=60,
                find_unit=1, errors_per_100=-1, max_degrade=1000,
                collapse_strand=1, show_all=0, adjust_first_unit=0,
                percent_score=0, recursion_gate=0, auto_recursion=0,
                min_length=0, flank_length=0)


NUMBER_OPTIONS = {
    "u": ("max_unit", lambda n: n < 1 or n > 5),
    "v": ("min_unit", lambda n: n < 1 or n > 5),
    "m": ("match_score", lambda n: n < 1),
    "n": ("mismatch_score", lambda n: n > -1),
    "s": ("min_score", lambda n: n < 1),
    "e": ("errors_per_100", lambda n: n > 100),
    "f": ("fail_score", lambda n: n > -1),
    "d": ("max_degrade", lambda n: n < 1),
    "r": ("max_recursion", lambda n: n < 0),
    "R": ("max_recursion", lambda n: n < 0),
    "F": ("flank_length", lambda n: n < 0 or n > 1000),
    "L": ("min_length", lambda n: n < 0),
    "l": ("line_width", lambda n: n < -1),
}

FLAG_OPTIONS = {
    "a": ("show_all", 1), "x": ("find_unit", 0), "z": ("collapse_strand", 0),
    "j": ("adjust_first_unit", 1), "p": ("percent_score", 1),
    "A": ("auto_recursion", 1),
}


# ---------------------------------------------------------------- reader
def read_description(stream):
    stored = bytearray()
    seen = 0
    while stream.at_end == 0:
        c = stream.next_char()
        if c is None:
            break
        if c == 10:
            if seen:
                return 1, bytes(stored)
            continue
        if not seen:
            if c in (32, 9):
                continue
            seen = 1
        if len(stored) < 1024:
            stored.append(c)
    return 0, bytes(stored)


def printed(description):
    cut = description.find(b"\0")
    return description if cut < 0 else description[:cut]


def read_record(stream, name, err):
    if stream.at_end:
        return None
    complete, description = read_description(stream)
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
        if 97 <= c <= 122:
            c -= 32
        if 65 <= c <= 90:
            if c == ord("X"):
                continue
            if c in b"ACGT":
                bases.append(c)
            else:
                bases.append(ord("N"))
        elif c in b"-*":
            bases.append(ord("N"))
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


# ---------------------------------------------------------------- extension
class Model:
    def __init__(self, settings, out, err, budget):
        self.s = settings
        self.out = out
        self.err = err
        self.budget = budget
        self.calls = 0

    def extend_repeat(self, bases, state):
        self.calls += 1
        if self.budget is not None and self.calls > self.budget:
            raise OverBudget()
        s = self.s
        length = len(bases)
        current = dict(state)
        best = dict(state)
        while True:
            if not current["end"] < length:
                break
            if not current["score"] > s["fail_score"]:
                break
            if not current["score"] > best["score"] + s["mismatch_score"] * s["max_degrade"]:
                break
            expected = bases[current["start"] + current["phase"]]
            seq = bases[current["end"]]
            if expected == seq:
                current["score"] += s["match_score"]
                current["end"] += 1
                self.advance(current)
            elif seq == ord("N") and s["max_recursion"] > 0:
                current["end"] += 1
                current["skipped_n"] += 1
                self.advance(current)
            else:
                current["score"] += s["mismatch_score"]
                current["end"] += 1
                self.advance(current)
                if (current["score"] > s["fail_score"] + s["recursion_gate"] * current["unit_length"]
                        and current["depth"] < s["max_recursion"]):
                    current = self.branch(bases, current)
            if current["score"] > best["score"]:
                best = dict(current)
        if best["score"] > s["min_score"]:
            state.update(best)
            return 1
        return 0

    @staticmethod
    def advance(st):
        st["phase"] += 1
        if st["phase"] == st["unit_length"]:
            st["phase"] = 0

    def branch(self, bases, current):
        sub = dict(current)
        sub["mismatches"] += 1
        sub["depth"] += 1
        self.extend_repeat(bases, sub)
        choice = sub
        dele = dict(current)
        dele["end"] -= 1
        dele["deletions"] += 1
        dele["depth"] += 1
        self.extend_repeat(bases, dele)
        if dele["score"] > choice["score"]:
            choice = dele
        ins = dict(current)
        ins["phase"] -= 1
        if ins["phase"] < 0:
            ins["phase"] = ins["unit_length"] - 1
        ins["insertions"] += 1
        ins["depth"] += 1
        self.extend_repeat(bases, ins)
        if ins["score"] > choice["score"]:
            choice = ins
        choice["depth"] -= 1
        return choice

    # ------------------------------------------------------------ scan
    @staticmethod
    def is_trivial_unit(bases, st):
        start, ul = st["start"], st["unit_length"]
        for i in range(ul):
            if bases[start + i] == ord("N"):
                return 1
        if ul == 1:
            return 0
        for i in range(1, ul):
            if bases[start + i] != bases[start]:
                return 0
        return 1

    def scan_sequence(self, record):
        s = self.s
        description, bases = record
        length = len(bases)
        st = dict(start=0, end=0, unit_length=0, phase=0, score=0,
                  mismatches=0, insertions=0, deletions=0, skipped_n=0, depth=0)
        already = 0
        while not st["start"] > length:
            st["unit_length"] = s["min_unit"]
            found = 0
            while not st["unit_length"] > s["max_unit"] and found == 0:
                if s["auto_recursion"]:
                    s["max_recursion"] = 1 if st["unit_length"] < 3 else 2
                    s["adjust_first_unit"] = 1
                st["score"] = s["match_score"] * st["unit_length"] if s["adjust_first_unit"] else 0
                st["phase"] = 0
                st["end"] = st["start"] + st["unit_length"]
                st["insertions"] = st["deletions"] = st["mismatches"] = st["skipped_n"] = 0
                if st["start"] + st["unit_length"] > length:
                    found = 0  # project decision: passed over
                elif self.is_trivial_unit(bases, st):
                    found = 0
                else:
                    found = self.extend_repeat(bases, st)
                    if found and s["errors_per_100"] >= 0:
                        allowed = ((st["end"] - st["start"]) * s["errors_per_100"] + 50) // 100
                        if st["mismatches"] + st["insertions"] + st["deletions"] + st["skipped_n"] > allowed:
                            found = 0
                if found == 0:
                    st["unit_length"] += 1
            if found:
                if st["end"] - st["start"] >= s["min_length"]:
                    self.report_repeat(record, st, already)
                    already = 1
                st["start"] = st["end"]
            else:
                st["start"] += 1
        if already == 0 and s["show_all"]:
            self.report_no_repeat(record)

    # ------------------------------------------------------------ report
    def report_repeat(self, record, st, already):
        s = self.s
        description, bases = record
        out = self.out
        if not already:
            out += printed(description) + b"\n"
        reported = st["end"] - st["start"] - st["insertions"] + st["deletions"]
        ul = st["unit_length"]
        if ul > 1:
            rem = reported % ul
            if rem != 0:
                st["end"] -= rem
                reported -= rem
                for i in range(rem):
                    if bases[st["start"] + i] == bases[st["end"] + i]:
                        st["score"] -= s["match_score"]
        if s["percent_score"]:
            errors = st["mismatches"] + st["insertions"] + st["deletions"] + st["skipped_n"]
            num = (reported - errors) * 100
            q = abs(num) // abs(reported)
            score = q if (num >= 0) == (reported > 0) else -q
        else:
            score = st["score"]
        names = ["***ERROR***", "mononucleotide", "dinucleotide", "trinucleotide",
                 "tetranucleotide", "pentanucleotide"]
        line = b"%s %d : %d -- length %d score %d" % (
            names[ul].encode(), st["start"] + 1, st["end"], reported, score)
        if s["find_unit"]:
            line += b" unit " + self.canonical_unit(ul, st["start"], st["end"], bases)
        out += line + b"\n"
        start, end = st["start"], st["end"]
        if s["flank_length"] > 0:
            f = s["flank_length"]
            out += bases[max(0, start - f):start] + b":" + bases[start:end] + b":" \
                + bases[end:min(end + f, len(bases))] + b"\n"
        elif s["line_width"] != 0:
            w = s["line_width"]
            for k in range(end - start):
                if k > 0 and w > 0 and k % w == 0:
                    out += b"\n"
                out.append(bases[start + k])
            out += b"\n"

    def report_no_repeat(self, record):
        description = record[0]
        suffix = b" unit none" if self.s["find_unit"] else b""
        self.out += printed(description) + b"\nzeronucleotide 0 : 0 -- length 0 score 0" + suffix + b"\n"

    # ------------------------------------------------------------ canonical unit
    def canonical_unit(self, ul, start, end, bases):
        if not 1 <= ul <= 5:
            self.err += b"INTERNAL error. We handle only up to penta\n"
            raise Exit(3)
        table = UNIT_TABLE[ul]
        best = None
        best_count = 0
        region = bases[start:end]
        for idx, entry in enumerate(table):
            count = 0
            p = region.find(entry)
            while p >= 0:
                count += 1
                p = region.find(entry, p + ul)
            if count > best_count:
                best, best_count = idx, count
        if best is None:
            return b"unk"
        if self.s["collapse_strand"]:
            return table[best - best % 2]
        return table[best]


def reverse_complement(word):
    return word[::-1].translate(bytes.maketrans(b"ACGT", b"TGCA"))


def build_unit_table():
    import itertools
    tables = {}
    for L in range(1, 6):
        words = [bytes(w) for w in itertools.product(b"ACGT", repeat=L)]
        if L >= 2:
            def is_repeated(w):
                for d in range(1, L):
                    if L % d == 0 and w == w[:d] * (L // d):
                        return True
                return False
            words = [w for w in words if not is_repeated(w)]
        seen = set()
        pairs = []
        for w in sorted(words):
            if w in seen:
                continue
            cls = set()
            for v in (w, reverse_complement(w)):
                for r in range(L):
                    cls.add(v[r:] + v[:r])
            seen |= cls
            first = min(cls)
            pairs.append((first, reverse_complement(first)))
        pairs.sort()
        tables[L] = [x for p in pairs for x in p]
    return tables


UNIT_TABLE = build_unit_table()


# ---------------------------------------------------------------- program
def run(argv, budget=None):
    """argv: list of bytes, argv[0] the program name as invoked."""
    out = bytearray()
    err = bytearray()
    try:
        status = main(argv, out, err, budget)
    except Exit as e:
        status = e.status
    return bytes(out), bytes(err), status


def main(argv, out, err, budget):
    s = default_settings()
    sc = Scanner()
    errors = 0
    gate_wanted = 0
    while True:
        if take_long_option(sc, argv):
            errors += 1
            continue
        c = next_option(sc, argv)
        if c == -1:
            break
        ch = chr(c)
        if ch in FLAG_OPTIONS:
            field, value = FLAG_OPTIONS[ch]
            s[field] = value
        elif ch in NUMBER_OPTIONS:
            field, bad = NUMBER_OPTIONS[ch]
            n = read_number(sc.option_argument)
            s[field] = n
            if bad(n):
                errors += 1
            if ch == "R":
                gate_wanted = 1
        elif ch == "h" or ch == "?":
            errors += 1
    if s["min_unit"] > s["max_unit"]:
        errors += 1
    if gate_wanted:
        s["recursion_gate"] = s["match_score"] * (2 if s["adjust_first_unit"] == 1 else 1)
    if s["max_recursion"] == 0:
        s["mismatch_score"] = -60000
    if not (errors == 0 and sc.option_index == len(argv) - 1):
        for i, line in enumerate(USAGE_LINES):
            text = line.encode()
            if i == 0:
                text = text.replace(b"%s", argv[0] if argv else b"")
            err += text + b"\n"
        return 2
    name = argv[sc.option_index]
    stream = InputStream()
    stream.open_input(name, err)
    stream.reset_input(err)
    model = Model(s, out, err, budget)
    while not stream.at_end:
        record = read_record(stream, name, err)
        if record is not None:
            model.scan_sequence(record)
    return 0


if __name__ == "__main__":
    o, e, st = run([os.fsencode(a) for a in sys.argv])
    sys.stdout.buffer.write(o)
    sys.stderr.buffer.write(e)
    sys.exit(st)
