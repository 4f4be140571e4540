#!/usr/bin/env bash
# What one file may cost: a whole-file deadline over import and render (the process does not
# wait for a render it gave up on), and picture buffers bounded by the memory one file of the
# batch may use.
set -uo pipefail
program=$1 probe=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work"
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' > tri.obj
python3 "$here/make_sphere_obj.py" 250 sphere.obj
failures=0
check() { if ! eval "$1"; then echo "FAIL: $1"; failures=$((failures + 1)); fi; }

# A deadline that ends during the import: the import is cut short and says so.
"$program" --deadline 0.05 --import-timeout 60 sphere.obj -o cut.png 2> cut.txt
check '[ $? -eq 1 ] && [ ! -e cut.png ] && [ "$(wc -l < cut.txt)" -eq 1 ]'
check 'grep -q "gave up after the deadline of 0.05 s for one file" cut.txt'
# One that ends inside a render of minutes: the file fails at once (the bound here only
# catches a program that waits for the render). A batch goes on with its other files; the
# unit tests show that.
timeout 60 "$program" --deadline 1 --size 12000 --ssaa 1 sphere.obj -o slow.png 2> slow.txt
status=$?
check "[ $status -eq 1 ] && [ ! -e slow.png ]"
check 'grep -q "^mellarin-render: sphere.obj: gave up after the deadline of 1 s for one file$" slow.txt'
check '[ -z "$(find . -name ".*" -type f)" ]'
# The defaults are shown, and a thumbnail of an ordinary file is well inside its deadline.
# (Through a file: grep -q leaves at its first match, and the rest of a help text longer than
# one stdio buffer would then meet a closed pipe.)
"$program" --help > help.txt &&
  grep -q -E -- "--deadline.*default: [0-9.]+ with --thumbnail, [0-9.]+ otherwise" help.txt
check '[ $? -eq 0 ]'
"$program" --thumbnail -s 32 tri.obj thumb.png
check '[ $? -eq 0 ] && [ "$("$probe" thumb.png)" = "32 32 alpha" ]'
"$program" --deadline=-1 tri.obj -o negative.png 2> negative.txt
check '[ $? -eq 2 ] && grep -q -- "--deadline" negative.txt'
"$program" --size 8 --deadline 0 tri.obj -o none.png
check '[ $? -eq 0 ] && [ -f none.png ]'   # 0: no deadline

# Picture buffers: with as many files at once as -j allows, each may use only its share of the
# machine's memory; a picture beyond that is refused before any work, in one line.
"$program" -j 4096 --size 8000 --ssaa 1 tri.obj -o huge.png 2> huge.txt
check '[ $? -eq 1 ] && [ ! -e huge.png ] && [ "$(wc -l < huge.txt)" -eq 1 ]'
check 'grep -q "MiB one file may use here; lower --size, --ssaa or --jobs" huge.txt'
echo "$failures failures"
[ "$failures" -eq 0 ]
