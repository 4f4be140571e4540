#!/usr/bin/python3
"""Turns the benchmark's TSV (render_bench --tsv FILE) into the table of docs/performance.md.

Usage: tsv_to_markdown.py bench.tsv
"""
import math
import sys


def main():
    print("| scene | triangles | pixels | shadows | tiled ms | Mrays/s | walk ms | speed-up "
          "| Embree ms | ours / Embree |")
    print("|---|---:|---:|---|---:|---:|---:|---:|---:|---:|")
    with open(sys.argv[1]) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            scene, tris, pixels, shadows, tiled, walk, scaled, embree, mrays = \
                line.rstrip("\n").split("\t")
            side = round(math.sqrt(float(pixels)))
            tiled, walk, embree = float(tiled), float(walk), float(embree)
            walk_text = f"{'~' if scaled == '1' else ''}{walk:.0f}" if walk > 0 else "–"
            speedup = f"{walk / tiled:.0f}×" if walk > 0 else "–"
            embree_text = f"{embree:.1f}" if embree > 0 else "–"
            ratio = f"{tiled / embree:.2f}" if embree > 0 else "–"
            print(f"| {scene} | {tris} | {side}² | {'on' if shadows == '1' else 'off'} "
                  f"| {tiled:.1f} | {float(mrays):.2f} | {walk_text} | {speedup} "
                  f"| {embree_text} | {ratio} |")


if __name__ == "__main__":
    main()
