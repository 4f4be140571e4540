#!/usr/bin/python3
"""Turns the benchmark's TSV (render_bench --tsv FILE) into the table of docs/performance.md.

Embree's three configurations are shown (low/8: low-quality build with 8-ray packets, med/8:
medium-quality build with the packets, med/1: medium-quality build, one ray at a time); the
ratio is taken against the fastest of them.

Usage: tsv_to_markdown.py bench.tsv
"""
import math
import sys


def main():
    print("| scene | triangles | pixels | shadows | ms | Mrays/s | walk ms | speed-up "
          "| Embree low/8 ms | med/8 ms | med/1 ms | ours / Embree fastest |")
    print("|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    with open(sys.argv[1]) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            scene, tris, pixels, shadows, ours, walk, scaled, embree, mrays = fields[:9]
            configs = [float(v) for v in fields[9:12]] if len(fields) >= 13 else []
            fastest = fields[12] if len(fields) >= 13 else ""
            side = round(math.sqrt(float(pixels)))
            ours, walk, embree = float(ours), float(walk), float(embree)
            walk_text = f"{'~' if scaled == '1' else ''}{walk:.0f}" if walk > 0 else "–"
            speedup = f"{walk / ours:.0f}×" if walk > 0 else "–"
            config_text = " | ".join(f"{v:.1f}" if v > 0 else "–" for v in configs) \
                if configs else "– | – | –"
            ratio = f"{ours / embree:.2f}" if embree > 0 else "–"
            if embree > 0 and fastest and fastest != "low/8":
                ratio += f" ({fastest})"
            print(f"| {scene} | {tris} | {side}² | {'on' if shadows == '1' else 'off'} "
                  f"| {ours:.1f} | {float(mrays):.2f} | {walk_text} | {speedup} "
                  f"| {config_text} | {ratio} |")


if __name__ == "__main__":
    main()
