#!/usr/bin/env bash
# Batch files are prepared and rendered in worker processes. A file given up at its deadline
# frees its job: with -j 1, a file whose render would take minutes (many large coincident
# triangles at a large size) is reported at its deadline and the small files after it are
# rendered at once, the whole run ending in a few seconds. And the workers give the bytes a
# file rendered alone gets, with every setting away from its default.
set -uo pipefail
program=$1 work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work"
failures=0
check() { if ! eval "$1"; then echo "FAIL: $1"; failures=$((failures + 1)); fi; }
python3 - <<'PY'
import struct
corners = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
faces = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]
with open("slow.stl", "wb") as f:
    n = 100000
    f.write(b"\0" * 80 + struct.pack("<I", n))
    for t in range(n):
        f.write(struct.pack("<3f", 0, 0, 0))
        for k in faces[t % 4]:
            f.write(struct.pack("<3f", *corners[k]))
        f.write(b"\0\0")
PY
for name in a b c; do printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' > $name.obj; done
start=$SECONDS
timeout -k 5 120 "$program" -j 1 --deadline 2 --size 1024 --no-shadows slow.stl a.obj b.obj c.obj \
  --out-dir out > stdout.txt 2> stderr.txt
status=$?
seconds=$((SECONDS - start))
check '[ "$status" -eq 1 ]'
# The render alone takes minutes on one core; the bound is many times what the run needs.
check '[ "$seconds" -lt 30 ]'
check 'grep -q "^mellarin-render: slow.stl: gave up after the deadline of 2 s for one file$" stderr.txt'
check '[ -f out/a.obj.png ] && [ -f out/b.obj.png ] && [ -f out/c.obj.png ] && [ ! -e out/slow.stl.png ]'
check 'grep -q "^3 of 4 files rendered, 1 failed" stdout.txt'
[ "$failures" -eq 0 ] || { cat stdout.txt stderr.txt; echo "$seconds s"; }

# Settings the worker must receive, each away from its default; the sphere has colours by
# vertex, the cube a crease, so that normals, colours and the up axis all show.
python3 - <<'PY'
import math
with open("ball.ply", "w") as f:
    n = 12
    verts = [(math.sin(math.pi * i / n) * math.cos(2 * math.pi * j / n),
              math.cos(math.pi * i / n), math.sin(math.pi * i / n) * math.sin(2 * math.pi * j / n))
             for i in range(n + 1) for j in range(n)]
    faces = []
    for i in range(n):
        for j in range(n):
            a, b = i * n + j, i * n + (j + 1) % n
            faces += [(a, a + n, b), (b, a + n, b + n)]
    f.write("ply\nformat ascii 1.0\nelement vertex %d\nproperty float x\nproperty float y\n"
            "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
            "element face %d\nproperty list uchar int vertex_indices\nend_header\n" % (len(verts), len(faces)))
    for k, (x, y, z) in enumerate(verts):
        f.write("%f %f %f %d %d %d\n" % (x, y, z, 40 + k % 200, 250 - k % 200, 128))
    for a, b, c in faces:
        f.write("3 %d %d %d\n" % (a, b, c))
PY
printf 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n' > cube.obj
settings=(
  "--size 40x30 --ssaa 3 --view front --fov 30 --color 0.2,0.5,0.9 --background #102030"
  "--size 32 --ssaa 1 --eye 0,1,3 --target 0.1,0,0 --up 0,1,0.2 --light -1,2,1 --ambient 0.4 --diffuse 0.5 --fill 0.1"
  "--size 32 --transparent --no-shadows --normals flat --up-axis z --view 30,20"
  "--size 32 --normals smooth --crease 10 --view top"
  "--size 48 --views front,right,top,iso --ssaa 2"
)
for s in "${settings[@]}"; do
  rm -rf batch alone && mkdir -p alone
  # shellcheck disable=SC2086 # a list of options
  "$program" $s -j 2 ball.ply cube.obj --out-dir batch > /dev/null 2> batch-err.txt
  for f in ball.ply cube.obj; do
    # shellcheck disable=SC2086
    "$program" $s $f -o alone/$f.png 2>> alone-err.txt
    check "cmp -s batch/$f.png alone/$f.png # $s"
  done
done

echo "$failures failures"
[ "$failures" -eq 0 ]
