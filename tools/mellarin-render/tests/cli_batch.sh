#!/usr/bin/env bash
# Batch mode with a broken file in the middle: the others are written, the summary and the
# exit status say one failed, and the broken one leaves no picture. Output names follow each
# input's path below the inputs' common folder, whatever the order of the arguments.
set -uo pipefail
program=$1 probe=$2 work=$3
bunny=$(cd "$(dirname "$0")/../../samples" && pwd)/bunny.ply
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
check '[ "$(ls pics | sort | tr "\n" " ")" = "a.obj.png c.obj.png c.stl.png " ]'
check '[ "$("$probe" pics/a.obj.png)" = "12 12 opaque" ]'
check 'grep -q -E "^3 of 4 files rendered, 1 failed, [0-9.]+ s$" stdout.txt'
check '[ "$(wc -l < stderr.txt)" -eq 1 ]'
check 'grep -q "^mellarin-render: in/b.obj: " stderr.txt'
# All good: status 0.
"$program" --size 12 --ssaa 1 in/a.obj in/c.stl --out-dir pics2 > stdout2.txt 2>&1
check '[ $? -eq 0 ]'
check 'grep -q "^2 of 2 files rendered, 0 failed" stdout2.txt'

# Three models of one name in three folders: each picture is named after its own folder, in
# any order, and a later run over two of them writes the same names with the same pictures.
mkdir -p m/a m/b m/c
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' > m/a/x.obj
printf 'v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n' > m/b/x.obj
printf 'v 0 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n' > m/c/x.obj
"$program" --size 12 --ssaa 1 --stats m/c/x.obj m/a/x.obj m/b/x.obj --out-dir order1 > stats1.txt
check '[ "$(ls order1 | tr "\n" " ")" = "a_x.obj.png b_x.obj.png c_x.obj.png " ]'
"$program" --size 12 --ssaa 1 m/b/x.obj m/c/x.obj --out-dir order2 > /dev/null
for name in b_x.obj.png c_x.obj.png; do
  check "cmp -s order1/$name order2/$name"
done
check '! cmp -s order1/a_x.obj.png order1/b_x.obj.png'
# A file's picture and figures are the same alone, in a batch, and in a run over the part of
# a list that holds it alone, supersampled and with shadows as by default; so is the vertex
# count from another side.
mkdir -p same && cp "$bunny" same/bunny.ply
"$program" --size 48 --stats same/bunny.ply -o same-alone.png > same-alone.txt
"$program" --size 48 --stats -j 2 same/bunny.ply m/a/x.obj m/b/x.obj --base . --out-dir same-batch \
  > same-batch.txt
"$program" --size 48 same/bunny.ply --base . --out-dir same-part > /dev/null
"$program" --size 48 --stats --view front same/bunny.ply -o same-front.png > same-front.txt
check 'cmp -s same-alone.png same-batch/same_bunny.ply.png'
check 'cmp -s same-alone.png same-part/same_bunny.ply.png'
figures() { grep "bunny.ply ->" "$1" | grep -o "[0-9]* triangles.*shadowed pixels"; }
check '[ -n "$(figures same-alone.txt)" ] && [ "$(figures same-alone.txt)" = "$(figures same-batch.txt)" ]'
check '[ "$(grep -o "[0-9]* vertices" same-front.txt)" = "$(grep -o "[0-9]* vertices" same-alone.txt)" ]'
# --stats names the picture written for each input.
check 'grep -q -E "^m/a/x.obj -> order1/a_x.obj.png: 1 triangles" stats1.txt'
# --tree mirrors the folders; --flat names that would clash are refused before any work.
"$program" --size 12 --ssaa 1 --tree m/a/x.obj m/b/x.obj --out-dir tree > /dev/null
check '[ -f tree/a/x.obj.png ] && [ -f tree/b/x.obj.png ]'
mkdir -p clash/a_b clash/a
cp m/a/x.obj clash/a_b/x.obj && cp m/a/x.obj clash/a/b_x.obj
"$program" --size 12 clash/a_b/x.obj clash/a/b_x.obj --out-dir clashed > /dev/null 2> clash.txt
check '[ $? -eq 2 ] && [ ! -e clashed ] && grep -q -- "--tree" clash.txt'

# A name with a newline or an escape sequence stays on its line, in messages and --stats.
cp in/a.obj "$(printf 'in/new\nline.obj')"
cp in/b.obj "$(printf 'in/esc\033[2Jape.obj')"
"$program" --size 8 --ssaa 1 --stats "$(printf 'in/new\nline.obj')" "$(printf 'in/esc\033[2Jape.obj')" \
  --out-dir odd > odd-out.txt 2> odd-err.txt
# (Where the system lacks a layer of the import child's sandbox, --stats adds a note line.)
check '[ "$(grep -c -v -F ": note: import sandbox" odd-out.txt)" -eq 2 ] && [ "$(wc -l < odd-err.txt)" -eq 1 ]'
check 'grep -q -F "\"in/new\\nline.obj\" -> \"odd/new\\nline.obj.png\": 1 triangles" odd-out.txt'
check 'grep -q -F "mellarin-render: \"in/esc\\x1b[2Jape.obj\": " odd-err.txt'
check '! grep -q -P "\x1b" odd-err.txt odd-out.txt'
cat stdout.txt stderr.txt
echo "$failures failures"
[ "$failures" -eq 0 ]
