#!/usr/bin/python3
"""Writes a binary STL of a displaced sphere with about the given number of triangles.

The triangles are a soup, as STL files are: every corner is stored again for each triangle
that shares it, so an importer has to weld about six copies of each vertex. The displacement
keeps the surface from being a sphere that any normal smoothing gets right by accident.

    /usr/bin/python3 bench/make_big_stl.py 1000000 big-1m.stl
"""
import math
import sys

import numpy as np


def displaced_sphere(triangles):
    # A latitude/longitude grid of rings x segments quads, two triangles each.
    segments = max(8, int(math.sqrt(triangles)))
    rings = max(4, triangles // (2 * segments))
    theta = np.linspace(0.0, math.pi, rings + 1)
    phi = np.linspace(0.0, 2.0 * math.pi, segments + 1)
    t, p = np.meshgrid(theta, phi, indexing="ij")
    radius = 1.0 + 0.08 * np.sin(7.0 * t) * np.cos(5.0 * p) + 0.03 * np.sin(23.0 * p + 3.0 * t)
    x = radius * np.sin(t) * np.cos(p)
    y = radius * np.sin(t) * np.sin(p)
    z = radius * np.cos(t)
    grid = np.stack([x, y, z], axis=-1).astype(np.float32)
    grid[:, -1] = grid[:, 0]  # the seam shares its positions exactly
    grid[0, :] = grid[0, 0]  # so do the poles
    grid[-1, :] = grid[-1, 0]
    a = grid[:-1, :-1].reshape(-1, 3)
    b = grid[1:, :-1].reshape(-1, 3)
    c = grid[1:, 1:].reshape(-1, 3)
    d = grid[:-1, 1:].reshape(-1, 3)
    first = np.stack([a, b, c], axis=1)
    second = np.stack([a, c, d], axis=1)
    return np.concatenate([first, second], axis=0)


def write_binary_stl(path, corners):
    count = corners.shape[0]
    record = np.dtype([("normal", "<f4", 3), ("corners", "<f4", (3, 3)), ("attribute", "<u2")])
    rows = np.zeros(count, dtype=record)
    edge1 = corners[:, 1] - corners[:, 0]
    edge2 = corners[:, 2] - corners[:, 0]
    normal = np.cross(edge1, edge2)
    length = np.linalg.norm(normal, axis=1, keepdims=True)
    rows["normal"] = np.divide(normal, length, out=np.zeros_like(normal), where=length > 0)
    rows["corners"] = corners
    with open(path, "wb") as out:
        out.write(b"displaced sphere".ljust(80, b" "))
        out.write(np.uint32(count).tobytes())
        rows.tofile(out)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_big_stl.py TRIANGLES OUTPUT.stl")
    write_binary_stl(sys.argv[2], displaced_sphere(int(sys.argv[1])))


if __name__ == "__main__":
    main()
