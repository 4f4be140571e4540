#!/usr/bin/env bash
# A file given up at its deadline frees its job: with -j 1, a file whose render would take
# minutes (many large coincident triangles at a large size) is reported at its deadline and the
# small files after it are rendered at once, the whole run ending in a few seconds.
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
echo "$failures failures"
[ "$failures" -eq 0 ]
