#!/usr/bin/env python3
"""Writes low-poly textured models whose look lives in the texture, as OBJ with MTL and PNG:
  cross  a cube of 12 triangles, each face white with a red cross (its corners are all white,
         so colours sampled at the vertices alone make it one pinkish white)
  leaf   a square of two triangles whose texture's alpha cuts out all but a green disc
Usage: make_textured.py cross|leaf OUT.obj (the MTL and PNG go beside it)"""
import os
import struct
import sys
import zlib


def png(path, width, height, pixel):
    """An RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    rows = b"".join(b"\0" + b"".join(struct.pack("4B", *pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6,
                                                                  0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    kind, out = sys.argv[1], sys.argv[2]
    base = os.path.splitext(out)[0]
    name = os.path.basename(base)
    if kind == "cross":
        png(base + ".png", 64, 64, lambda x, y: (220, 0, 0, 255) if 24 <= x < 40 or 24 <= y < 40
            else (255, 255, 255, 255))
        v = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
        quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    else:
        png(base + ".png", 64, 64, lambda x, y: (40, 150, 40, 255)
            if (x - 31.5) ** 2 + (y - 31.5) ** 2 < 30 ** 2 else (255, 0, 255, 0))
        v = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]
        quads = [(0, 1, 2, 3)]
    with open(base + ".mtl", "w") as f:
        f.write(f"newmtl printed\nKd 1 1 1\nmap_Kd {name}.png\n")
    with open(out, "w") as f:
        f.write(f"mtllib {name}.mtl\nusemtl printed\n")
        f.writelines(f"v {x} {y} {z}\n" for x, y, z in v)
        f.write("vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n")
        for q in quads:
            f.write("f " + " ".join(f"{i + 1}/{k + 1}" for k, i in enumerate(q)) + "\n")


if __name__ == "__main__":
    main()
