#!/usr/bin/python3
"""Compares the golden scenes' raw output of several builds with a reference build.

Each folder holds one <scene>.rgba per scene, as written by `mellarin_golden --dump`: the
image bytes followed by the 16-byte result record (width, height, hit_pixels,
shadowed_pixels, little-endian 32-bit). For every scene that differs this prints the build,
the scene and the first differing pixel, or the counters that differ.

Usage: compare_golden_dumps.py REFERENCE_DIR DIR...
"""
import os
import struct
import sys


def load(folder):
    scenes = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".rgba"):
            with open(os.path.join(folder, name), "rb") as f:
                scenes[name[:-5]] = f.read()
    return scenes


def describe_difference(scene, ref, other):
    if len(ref) != len(other) or len(ref) < 16:
        return f"scene {scene}: {len(other)} bytes, reference {len(ref)}"
    width, height, hits, shadowed = struct.unpack("<4i", ref[-16:])
    image_ref, image_other = ref[:-16], other[:-16]
    for i, (a, b) in enumerate(zip(image_ref, image_other)):
        if a != b:
            pixel = i // 4
            x, y = pixel % width, pixel // width
            start = pixel * 4
            return (f"scene {scene} ({width} x {height}): first differing pixel ({x}, {y}): "
                    f"rgba {tuple(image_other[start:start + 4])}, "
                    f"reference {tuple(image_ref[start:start + 4])}")
    other_hits, other_shadowed = struct.unpack("<2i", other[-8:])
    return (f"scene {scene}: hit_pixels {other_hits}, shadowed_pixels {other_shadowed}; "
            f"reference {hits}, {shadowed}")


def main():
    reference_dir, others = sys.argv[1], sys.argv[2:]
    reference = load(reference_dir)
    if not reference:
        sys.exit(f"no scenes in {reference_dir}")
    differences = 0
    for folder in others:
        build = os.path.basename(os.path.normpath(folder))
        scenes = load(folder)
        for scene in sorted(set(reference) | set(scenes)):
            if scene not in scenes or scene not in reference:
                print(f"{build}: scene {scene} missing on one side")
                differences += 1
            elif scenes[scene] != reference[scene]:
                print(f"{build}: {describe_difference(scene, reference[scene], scenes[scene])}")
                differences += 1
    reference_build = os.path.basename(os.path.normpath(reference_dir))
    print(f"{len(others)} builds against {reference_build}, {len(reference)} scenes each: "
          f"{differences} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
