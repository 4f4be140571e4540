#!/usr/bin/env bash
# Usage errors (exit 2), input errors (exit 1), --help and --version; no failed run leaves a
# picture behind, and every error is one line naming the option or the file.
set -uo pipefail
program=$1 work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work"
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' > tri.obj
printf 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n' > quad.obj
printf '# nothing to draw\n# in this file\n' > comments.obj
printf 'solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0' > truncated.stl
head -c 300 /dev/urandom > noise.ply
failures=0
# expect STATUS FRAGMENT ARGS...: runs the program, writing to out.png unless ARGS say where.
expect() {
  local want=$1 fragment=$2
  shift 2
  rm -f out.png
  "$program" "$@" > stdout.txt 2> stderr.txt
  local got=$?
  local lines
  lines=$(wc -l < stderr.txt)
  if [ "$got" -ne "$want" ] || ! grep -q -F -- "$fragment" stderr.txt || [ "$lines" -ne 1 ] ||
     [ -e out.png ]; then
    echo "FAIL: $* -> status $got (want $want), $lines stderr lines, wanted '$fragment':"
    cat stderr.txt
    failures=$((failures + 1))
  fi
}
expect 2 "--size: '0' is not a size" --size 0 tri.obj -o out.png
expect 2 "--size: '-3' is not a size" --size=-3 tri.obj -o out.png
expect 2 "--color: 'red-ish' is not a colour" --color red-ish tri.obj -o out.png
expect 2 "--background: '#12345' is not a colour" --background '#12345' tri.obj -o out.png
expect 2 "--view: 'sideways' is not a view" --view sideways tri.obj -o out.png
expect 2 "--eye: '1,2' is not a vector" --eye 1,2 tri.obj -o out.png
expect 2 "--fov" --fov 180 tri.obj -o out.png
expect 2 "--ambient" --ambient 1.5 tri.obj -o out.png
expect 2 "--ssaa" --ssaa 0 tri.obj -o out.png
expect 2 "--max-triangles" --max-triangles 0 tri.obj -o out.png
expect 2 "--normals: 'shiny'" --normals shiny tri.obj -o out.png
expect 2 "--up-axis: 'w'" --up-axis w tri.obj -o out.png
expect 2 "--jobs" -j 0 tri.obj
# Every number option refuses what is not a finite number, by name (a NaN passes every
# comparison with a bound).
for option in --fov --ambient --diffuse --fill --crease --deadline --import-timeout; do
  for value in nan inf -inf; do
    expect 2 "$option: $value is not a finite number" "$option=$value" tri.obj -o out.png
  done
done
expect 2 "--frobnicate" --frobnicate tri.obj -o out.png
expect 2 "inputs" -o out.png
expect 2 "-o takes one input" tri.obj tri.obj -o out.png
expect 2 "--thumbnail takes INPUT and OUTPUT" --thumbnail -s 32 tri.obj
# Sizes the library's 32-bit buffer size cannot hold.
expect 1 "the picture 46341x46341 is larger" --size 46341 --ssaa 1 tri.obj -o out.png
expect 1 "rendered at 60000x60000 for --ssaa 2" --size 30000 --ssaa 2 tri.obj -o out.png
expect 1 "larger than the renderer's buffer limit" --size 2147483647x2 tri.obj -o out.png
# Files that cannot be rendered.
expect 1 "missing.stl: cannot open" missing.stl -o out.png
expect 1 "comments.obj:" comments.obj -o out.png
expect 1 "quad.obj: the model expands to more than 1 triangles" --max-triangles 1 quad.obj -o out.png
expect 1 "truncated.stl:" truncated.stl -o out.png
expect 1 "noise.ply:" noise.ply -o out.png
expect 1 "tri.obj: the file has no normals" --normals file tri.obj -o out.png
# A FIFO, or a link to one, fails at once instead of waiting for a writer until the import's
# time is up.
mkfifo pipe.stl && ln -s pipe.stl pipe-link.stl
expect 1 "pipe.stl: not a regular file" --import-timeout 5 pipe.stl -o out.png
expect 1 "pipe-link.stl: not a regular file" --import-timeout 5 pipe-link.stl -o out.png
expect 1 "cannot write" tri.obj --size 8 -o /nonexistent-dir/out.png
# A failed render keeps an existing picture untouched.
echo "keep me" > kept.png
"$program" missing.stl -o kept.png 2>/dev/null
[ "$(cat kept.png)" = "keep me" ] || { echo "FAIL: an earlier picture was replaced"; failures=$((failures + 1)); }

"$program" --help > help.txt || { echo "FAIL: --help status"; failures=$((failures + 1)); }
for word in --output --out-dir --jobs --size --view --eye --target --up --fov --light --color \
            --background --ambient --diffuse --no-shadows --transparent --ssaa --normals \
            --crease --up-axis --stats --thumbnail --version --import-timeout "default: all cores, fewer when" --deadline --tree --flat \
            "512" "iso" "0.25"; do
  grep -q -F -- "$word" help.txt || { echo "FAIL: --help lacks $word"; failures=$((failures + 1)); }
done
# The shadow switches are listed as two plain flags.
grep -q -E '^  --shadows +Cast hard shadows' help.txt && grep -q -E '^  --no-shadows +' help.txt &&
  ! grep -q -F '{false}' help.txt ||
  { echo "FAIL: --help shows the shadow flags as: $(grep -F shadows help.txt)"; failures=$((failures + 1)); }
version=$("$program" --version)
[[ "$version" == "mellarin-render 0.1.0 (mellarin_core 0.1.0)" ]] ||
  { echo "FAIL: --version said '$version'"; failures=$((failures + 1)); }
# --stats names every figure.
"$program" --size 8 --ssaa 1 --stats tri.obj -o out.png > stats.txt 2>&1
grep -q -E '^tri.obj -> out.png: 1 triangles, [0-9]+ vertices, 8x8, [0-9]+ hit pixels, [0-9]+ shadowed pixels, [0-9]+ ms$' stats.txt ||
  { echo "FAIL: --stats said: $(cat stats.txt)"; failures=$((failures + 1)); }
# A texture that cannot be read is a warning on stderr naming it, one line, never a failure,
# with or without --stats (whose line stays alone on stdout); -q leaves it out.
printf 'newmtl skin\nKd 0.8 0.2 0.2\nmap_Kd missing\tskin.png\n' > skin.mtl
printf 'mtllib skin.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3\n' > skinned.obj
for flags in "" "--stats" "-q" "--quiet --stats"; do
  # shellcheck disable=SC2086 # flags is a list of words
  "$program" --size 8 --ssaa 1 $flags skinned.obj -o out.png > said.txt 2> warned.txt
  status=$?
  expected_warnings=1 expected_lines=0
  [[ "$flags" == *q* ]] && expected_warnings=0
  # (--stats adds a note line where the system lacks a layer of the import child's sandbox.)
  [[ "$flags" == *stats* ]] && expected_lines=1
  if [ "$status" -ne 0 ] || [ ! -s out.png ] ||
     [ "$(wc -l < warned.txt)" -ne "$expected_warnings" ] ||
     [ "$(grep -c -F "mellarin-render: skinned.obj: warning: the texture 'missing\tskin.png' cannot be read" warned.txt)" -ne "$expected_warnings" ] ||
     [ "$(grep -c -v -F ': note: import sandbox' said.txt)" -ne "$expected_lines" ] ||
     grep -q warning said.txt; then
    echo "FAIL: a missing texture with '$flags' gave status $status, stdout: $(cat said.txt), stderr: $(cat warned.txt)"
    failures=$((failures + 1))
  fi
done
echo "$failures failures"
[ "$failures" -eq 0 ]
