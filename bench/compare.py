"""Compares two rolled-back skeleton files by structure.

Usage: python3 compare.py OURS THEIRS [--check-format]

Both files are parsed; objects must have the same members in the same order,
arrays the same elements, strings the same text, and numbers the same value
as doubles (up to 1e-12 relative, since the curve numbers are written with
15 digits). With --check-format, OURS must also be compact ASCII JSON ending
in CR LF. Prints the first differences; exits 1 when there are any.
"""
import json
import math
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


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    sys.setrecursionlimit(10000)
    raw_a, a = load(args[0])
    raw_b, b = load(args[1])
    out = []
    if "--check-format" in sys.argv:
        out += [f"{args[0]}: {p}" for p in check_format(raw_a)]
    compare(a, b, "$", out)
    for line in out:
        if len(line) > 300:  # deep paths: keep their ends
            line = line[:60] + " ... " + line[-230:]
        print("  " + line)
    if out:
        print(f"DIFFER: {args[0]} vs {args[1]}")
        return 1
    print(f"same: {args[0]} vs {args[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
