#!/usr/bin/env python3
"""Reads the program's prepared mesh (--format mesh) on standard input and writes it as an OBJ
file: positions and triangles only, in the frame the mesh was prepared in. With --up-axis set
to the axis a model's own format fixes, this makes a y-up OBJ of a real model whose up is known.
Usage: mellarin-render --format mesh --up-axis y MODEL -o - | mesh_to_obj.py OUT.obj"""
import json
import struct
import sys


def main():
    data = sys.stdin.buffer.read()
    end = data.index(b"\n")
    header = json.loads(data[:end])
    v, t = header["vertices"], header["triangles"]
    body = data[end + 1:]
    positions = struct.unpack_from("<%df" % (3 * v), body, 0)
    indices = struct.unpack_from("<%dI" % (3 * t), body, 4 * 9 * v)
    with open(sys.argv[1], "w") as f:
        for i in range(v):
            f.write("v %.7g %.7g %.7g\n" % positions[3 * i:3 * i + 3])
        for i in range(t):
            a, b, c = indices[3 * i:3 * i + 3]
            f.write("f %d %d %d\n" % (a + 1, b + 1, c + 1))


if __name__ == "__main__":
    main()
