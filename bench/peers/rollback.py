"""The rollback as a user would script it with Python's json module.

Usage: python3 rollback.py INPUT OUTPUT
"""
import json
import math
import sys


def rollback_keyframe(key, timeline):
    key.setdefault("time", 0)
    if timeline == "rotate":
        key.setdefault("angle", 0)
    if timeline == "scale":
        key.setdefault("x", 1)
        key.setdefault("y", 1)
    curve = key.get("curve")
    if isinstance(curve, (int, float)) and not isinstance(curve, bool) \
            and math.trunc(curve) != 999999:
        c2, c3, c4 = key.pop("c2", 0), key.pop("c3", 1), key.pop("c4", 1)
        del key["curve"]
        key["curve"] = [curve, c2, c3, c4]


def walk(value, timeline):
    if isinstance(value, list):
        for item in value:
            # Objects in the array are keyframes; arrays in arrays hold none.
            if isinstance(item, dict):
                rollback_keyframe(item, timeline)
    elif isinstance(value, dict):
        for name, item in value.items():
            walk(item, name)


def main(source, target):
    with open(source, encoding="utf-8-sig") as f:
        root = json.load(f)

    skins = root.get("skins")
    if isinstance(skins, list):
        del root["skins"]  # put back last
        root["skins"] = {s["name"]: s.get("attachments", {})
                         for s in skins if isinstance(s, dict) and s.get("name")}

    animations = root.get("animations")
    if isinstance(animations, dict):
        for name, anim in animations.items():
            if isinstance(anim, dict) and "path" in anim and "paths" not in anim:
                animations[name] = {("paths" if k == "path" else k): v
                                    for k, v in anim.items()}
    if "animations" in root:
        walk(root["animations"], "animations")

    with open(target, "w", encoding="ascii", newline="") as f:
        f.write(json.dumps(root, separators=(",", ":"), ensure_ascii=True))
        f.write("\r\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
