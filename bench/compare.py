"""Compares two rolled-back skeleton files by structure.

Usage: python3 compare.py OURS THEIRS [--check-format]
       python3 compare.py OURS_DIR THEIRS_DIR [--check-format]

Both files are parsed; objects must have the same members in the same order,
arrays the same elements, strings the same text, and numbers the same value
as doubles (up to 1e-12 relative, since the curve numbers are written with
15 digits). With --check-format, OURS must also be compact ASCII JSON ending
in CR LF. Prints the first differences; exits 1 when there are any.

Given two folders, it compares every .json file of OURS_DIR with the file of
the same name in THEIRS_DIR; a file that only one of them holds is a
difference too.
"""
import json
import math
import os
import sys

LIMIT = 20


def number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def compare(a, b, path, out):
    if len(out) >= LIMIT:
        return
    if number(a) and number(b):
        if a != b and not math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-300):
            out.append(f"{path}: {a!r} != {b!r}")
        return
    if type(a) is not type(b):
        out.append(f"{path}: {type(a).__name__} != {type(b).__name__}")
        return
    if isinstance(a, list):
        if len(a) != len(b):
            out.append(f"{path}: {len(a)} elements != {len(b)}")
        for i, (x, y) in enumerate(zip(a, b)):
            compare(x, y, f"{path}[{i}]", out)
    elif isinstance(a, tuple):  # an object as its list of members
        names_a, names_b = [k for k, _ in a], [k for k, _ in b]
        if names_a != names_b:
            out.append(f"{path}: members {names_a[:12]} != {names_b[:12]}")
            da, db = dict(a), dict(b)
            for k in names_a:
                if k in db:
                    compare(da[k], db[k], f"{path}.{k}", out)
            return
        for (k, x), (_, y) in zip(a, b):
            compare(x, y, f"{path}.{k}", out)
    elif a != b:
        out.append(f"{path}: {str(a)[:60]!r} != {str(b)[:60]!r}")


def load(path):
    with open(path, "rb") as f:
        raw = f.read()
    return raw, json.loads(raw.decode("utf-8"), object_pairs_hook=tuple)


def check_format(raw):
    problems = []
    if not raw.endswith(b"\r\n"):
        problems.append("does not end with CR LF")
    body = raw[:-2]
    if any(b > 0x7E for b in body):
        problems.append("holds bytes above 0x7E")
    if b"\n" in body or b"\r" in body or b"\t" in body:
        problems.append("holds a line break or tab")
    if body.startswith(b"\xef\xbb\xbf"):
        problems.append("starts with a byte-order mark")
    return problems


def compare_files(ours, theirs, fmt, quiet=False):
    """Prints the differences of two files; returns whether they agree.
    fmt, when given, checks the format of ours."""
    raw_a, a = load(ours)
    _, b = load(theirs)
    out = []
    if fmt:
        out += [f"{ours}: {p}" for p in fmt(raw_a)]
    compare(a, b, "$", out)
    for line in out:
        if len(line) > 300:  # deep paths: keep their ends
            line = line[:60] + " ... " + line[-230:]
        print("  " + line)
    if out:
        print(f"DIFFER: {ours} vs {theirs}")
        return False
    if not quiet:
        print(f"same: {ours} vs {theirs}")
    return True


def compare_folders(ours, theirs, fmt):
    def names(folder):
        return {n for n in os.listdir(folder) if n.lower().endswith(".json")}
    a, b = names(ours), names(theirs)
    ok = True
    for name in sorted(a ^ b):
        print(f"DIFFER: only in {ours if name in a else theirs}: {name}")
        ok = False
    same = 0
    for name in sorted(a & b):
        if compare_files(os.path.join(ours, name), os.path.join(theirs, name), fmt, quiet=True):
            same += 1
        else:
            ok = False
    print(f"{'same' if ok else 'DIFFER'}: {same} of {len(a | b)} files agree in {ours} vs {theirs}")
    return ok


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    sys.setrecursionlimit(10000)
    fmt = check_format if "--check-format" in sys.argv else None
    if os.path.isdir(args[0]) and os.path.isdir(args[1]):
        ok = compare_folders(args[0], args[1], fmt)
    else:
        ok = compare_files(args[0], args[1], fmt)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
