#!/usr/bin/env bash
# Where a picture may go: never over its own model, never over a device, a pipe or a folder,
# an existing picture keeps its permissions, "-" is standard output, and a name as long as
# the folder allows works. Every refusal is one line, and nothing is left behind.
set -uo pipefail
program=$1 probe=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' > tri.obj
failures=0
check() { if ! eval "$1"; then echo "FAIL: $1"; failures=$((failures + 1)); fi; }
# refuse STATUS FRAGMENT ARGS...: one line on stderr holding FRAGMENT.
refuse() {
  local want=$1 fragment=$2
  shift 2
  "$program" --size 8 --ssaa 1 "$@" > stdout.txt 2> stderr.txt
  local got=$?
  if [ "$got" -ne "$want" ] || [ "$(wc -l < stderr.txt)" -ne 1 ] ||
     ! grep -q -F -- "$fragment" stderr.txt; then
    echo "FAIL: $* -> status $got (want $want), wanted '$fragment':"
    cat stderr.txt
    failures=$((failures + 1))
  fi
}

# The model itself, by its own name, through a link, and misnamed as a picture.
cp tri.obj self.obj
refuse 1 "is the input file; not replaced" self.obj -o self.obj
ln -s self.obj alias.png
refuse 1 "is the input file; not replaced" self.obj -o alias.png
cp tri.obj model.png
refuse 1 "is the input file; not replaced" model.png -o model.png
refuse 1 "is the input file; not replaced" --thumbnail model.png model.png
check 'cmp -s tri.obj self.obj && cmp -s tri.obj model.png'
mkdir -p batch && cp tri.obj batch/x.obj && ln -s x.obj batch/x.obj.png
refuse 1 "is the input file" batch/x.obj --out-dir batch
check 'cmp -s tri.obj batch/x.obj'
# In a batch, no picture replaces any other input either.
mkdir -p pair && cp tri.obj pair/x.obj && cp tri.obj pair/x.obj.png
refuse 1 "pair/x.obj.png is one of the inputs; not replaced" pair/x.obj pair/x.obj.png --out-dir pair
check 'cmp -s tri.obj pair/x.obj.png'

# Things that are not regular files stay what they are.
mkfifo pipe.png
refuse 1 "exists and is not a regular file; not replaced" tri.obj -o pipe.png
check '[ -p pipe.png ]'
ln -s /dev/null null.png
refuse 1 "exists and is not a regular file; not replaced" tri.obj -o null.png
check '[ -L null.png ] && [ -c /dev/null ]'
mkdir -p folder.png
refuse 2 "-o: folder.png is a folder" tri.obj -o folder.png
refuse 2 "-o: somewhere/ is a folder" tri.obj -o somewhere/
refuse 2 "-o: the output name is empty" tri.obj -o ''
refuse 1 "is a folder" --thumbnail tri.obj folder.png

# A replaced picture keeps its permission bits; a new one follows the umask.
echo old > kept.png && chmod 0604 kept.png
"$program" --size 8 --ssaa 1 tri.obj -o kept.png
check '[ $? -eq 0 ] && [ "$(stat -c %a kept.png)" = 604 ] && [ "$("$probe" kept.png)" = "8 8 opaque" ]'
(umask 027 && "$program" --size 8 --ssaa 1 tri.obj -o fresh.png)
check '[ "$(stat -c %a fresh.png)" = 640 ]'

# Standard output: the picture alone, written directly (no temporary file), --stats on stderr.
"$program" --size 8 --ssaa 1 --stats tri.obj -o - > piped.png 2> piped-stats.txt
check '[ $? -eq 0 ] && [ "$("$probe" piped.png)" = "8 8 opaque" ]'
check 'grep -q "^tri.obj -> -: 1 triangles" piped-stats.txt'
"$program" --size 8 --ssaa 1 tri.obj -o - 2> full.txt > /dev/full
check '[ $? -eq 1 ] && grep -q "cannot write the standard output: No space left on device" full.txt'

# The longest name the folder takes (255 bytes) works, and so does one of 249.
for length in 249 255; do
  name=$(printf "%0$((length - 4))d.png" 0)
  "$program" --size 8 --ssaa 1 tri.obj -o "$name"
  check "[ \$? -eq 0 ] && [ -f $name ]"
done
# Nothing temporary is left anywhere.
check '[ -z "$(find . -name ".*" -type f)" ]'
echo "$failures failures"
[ "$failures" -eq 0 ]
