#!/usr/bin/env python3
"""Writes an OBJ model (y up, as OBJ files are made) as a 3DS file the way a z-up modeller
saves it: OBJ's (x, y, z) becomes (x, -z, y). Only positions and faces are kept, no material,
so the file is also one with no colour of its own.
Usage: obj_to_3ds.py IN.obj OUT.3ds"""
import struct
import sys


def chunk(ident, payload):
    return struct.pack("<HI", ident, 6 + len(payload)) + payload


def read_obj(path):
    vertices, faces = [], []
    with open(path, encoding="latin-1") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "v":
                x, y, z = (float(w) for w in words[1:4])
                vertices.append((x, -z, y))
            elif words[0] == "f":
                corners = []
                for w in words[1:]:
                    i = int(w.split("/")[0])
                    corners.append(i - 1 if i > 0 else len(vertices) + i)
                for k in range(1, len(corners) - 1):
                    faces.append((corners[0], corners[k], corners[k + 1]))
    return vertices, faces


def objects(vertices, faces, limit=60000):
    """Splits the faces into objects of at most `limit` vertices each (3DS counts in 16 bits)."""
    start = 0
    while start < len(faces):
        remap, local = {}, []
        end = start
        while end < len(faces) and len(remap) + 3 <= limit:
            for i in faces[end]:
                remap.setdefault(i, len(remap))
            local.append(tuple(remap[i] for i in faces[end]))
            end += 1
        points = [None] * len(remap)
        for i, j in remap.items():
            points[j] = vertices[i]
        yield points, local
        start = end


def main():
    vertices, faces = read_obj(sys.argv[1])
    body = chunk(0x3D3E, struct.pack("<I", 3))  # mesh version
    for n, (points, local) in enumerate(objects(vertices, faces)):
        vertex_list = struct.pack("<H", len(points)) + b"".join(
            struct.pack("<3f", *p) for p in points)
        face_list = struct.pack("<H", len(local)) + b"".join(
            struct.pack("<4H", a, b, c, 7) for a, b, c in local)
        mesh = chunk(0x4110, vertex_list) + chunk(0x4120, face_list)
        body += chunk(0x4000, b"part%d\0" % n + chunk(0x4100, mesh))
    with open(sys.argv[2], "wb") as f:
        f.write(chunk(0x4D4D, chunk(0x0002, struct.pack("<I", 3)) + chunk(0x3D3D, body)))


if __name__ == "__main__":
    main()
