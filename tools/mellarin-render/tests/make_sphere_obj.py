"""Writes a UV sphere of 2 * N * N triangles as OBJ: a model big enough that importing and
rendering it take a noticeable while, for the command-line tests of limits and stops.
Usage: make_sphere_obj.py N OUTPUT.obj"""
import math
import sys

n, output = int(sys.argv[1]), sys.argv[2]
lines = []
for i in range(n + 1):
    for j in range(n + 1):
        t, p = math.pi * i / n, 2 * math.pi * j / n
        lines.append(f"v {math.sin(t) * math.cos(p):.6f} {math.sin(t) * math.sin(p):.6f} {math.cos(t):.6f}")
for i in range(n):
    for j in range(n):
        a = i * (n + 1) + j + 1
        lines.append(f"f {a} {a + 1} {a + n + 2}")
        lines.append(f"f {a} {a + n + 2} {a + n + 1}")
with open(output, "w") as f:
    f.write("\n".join(lines) + "\n")
