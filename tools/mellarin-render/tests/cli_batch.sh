#!/usr/bin/env bash
# Batch mode with a broken file in the middle: the others are written, the summary and the
# exit status say one failed, and the broken one leaves no picture.
set -uo pipefail
program=$1 probe=$2 work=$3
rm -rf "$work" && mkdir -p "$work/in" && cd "$work"
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' > in/a.obj
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n' > in/b.obj          # index out of range
printf 'solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n' > in/c.stl
cp in/a.obj in/c.obj                                               # shares c's name
"$program" --size 12 --ssaa 1 -j 2 in/a.obj in/b.obj in/c.stl in/c.obj --out-dir pics \
  > stdout.txt 2> stderr.txt
status=$?
failures=0
check() { if ! eval "$1"; then echo "FAIL: $1"; failures=$((failures + 1)); fi; }
check '[ "$status" -eq 1 ]'
check '[ "$(ls pics | sort | tr "\n" " ")" = "a.png c.obj.png c.stl.png " ]'
check '[ "$("$probe" pics/a.png)" = "12 12 opaque" ]'
check 'grep -q -E "^3 of 4 files rendered, 1 failed, [0-9.]+ s$" stdout.txt'
check '[ "$(wc -l < stderr.txt)" -eq 1 ]'
check 'grep -q "^mellarin-render: in/b.obj: " stderr.txt'
# All good: status 0.
"$program" --size 12 --ssaa 1 in/a.obj in/c.stl --out-dir pics2 > stdout2.txt 2>&1
check '[ $? -eq 0 ]'
check 'grep -q "^2 of 2 files rendered, 0 failed" stdout2.txt'
cat stdout.txt stderr.txt
echo "$failures failures"
[ "$failures" -eq 0 ]
