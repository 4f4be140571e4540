#!/usr/bin/env bash
# --views: the grid's cells are, pixel for pixel, the pictures of each view alone at the cell's
# size (so every cell frames the model alike); the rows and columns; and its usage errors.
set -uo pipefail
program=$1 probe=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
# An asymmetric tetrahedron, so that each view differs.
printf 'v 0 0 0\nv 2 0 0\nv 0 1 0\nv 0 0 0.5\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n' > tet.obj
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
common=(--ssaa 1 --transparent tet.obj)
# cells VIEWS SIZE COLUMNS ROWS CELL_W CELL_H: the grid against each view alone.
cells() {
  local views=$1 size=$2 columns=$3 rows=$4 cw=$5 ch=$6
  "$program" "${common[@]}" --views "$views" --size "$size" -o grid.png 2> err.txt ||
    { fail "--views $views: $(cat err.txt)"; return; }
  "$probe" grid.png --raw > grid.raw
  local names i=0 name
  IFS=, read -r -a names <<< "$views"
  for name in "${names[@]}"; do
    "$program" "${common[@]}" --view "$name" --size "${cw}x${ch}" -o cell.png 2> err.txt ||
      { fail "--view $name: $(cat err.txt)"; return; }
    "$probe" cell.png --raw > cell.raw
    python3 - "$size" "$columns" "$i" "$cw" "$ch" <<'PY' || fail "--views $views: cell $i ($name) differs from --view $name"
import sys
size, columns, i, cw, ch = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
width = int(size.split("x")[0])
grid, cell = open("grid.raw", "rb").read(), open("cell.raw", "rb").read()
x0, y0 = (i % columns) * cw, (i // columns) * ch
rows = [grid[((y0 + y) * width + x0) * 4:((y0 + y) * width + x0 + cw) * 4] for y in range(ch)]
sys.exit(0 if b"".join(rows) == cell and any(cell[3::4]) else 1)
PY
    i=$((i + 1))
  done
  local shape
  shape=$("$probe" grid.png)
  [ "$shape" = "${size%x*} ${size#*x} alpha" ] || [ "$shape" = "$size $size alpha" ] ||
    fail "--views $views --size $size: the picture is $shape"
}
cells front,right,top,iso 64 2 2 32 32
cells front,top,left 90x30 3 1 30 30
cells front,top,left 64 2 2 32 32  # a square picture: 2 x 2 cells, larger than 3 in a row
cells front,back,left,right,top 61x40 3 2 20 20  # the leftover column and row stay empty
# The leftover pixels of the last example are background (transparent here).
python3 - <<'PY' || fail "pixels outside the cells are not background"
grid = open("grid.raw", "rb").read()
width = 61
outside = [grid[(y * width + 60) * 4 + 3] for y in range(40)]
raise SystemExit(1 if any(outside) else 0)
PY
# expect FRAGMENT ARGS...: a usage error (exit 2) of one line, no picture.
expect() {
  local fragment=$1
  shift
  rm -f out.png
  "$program" "$@" tet.obj -o out.png 2> err.txt
  local got=$?
  if [ "$got" -ne 2 ] || ! grep -q -F -- "$fragment" err.txt || [ "$(wc -l < err.txt)" -ne 1 ] ||
     [ -e out.png ]; then
    fail "$* -> status $got, wanted '$fragment': $(cat err.txt)"
  fi
}
expect "--views: 'sideways' is not a named view" --views front,sideways
expect "--views: '' is not a named view" --views front,
expect "leave out --eye" --views front,top --eye 1,2,3
expect "leave out --view" --views front,top --view top
rm -f out.png
"$program" --views front,top,left,right --size 1 tet.obj -o out.png 2> err.txt
[ $? -eq 1 ] && grep -q "too small for 4 views" err.txt && [ ! -e out.png ] ||
  fail "a picture too small for its cells: $(cat err.txt)"
[ "$failures" -eq 0 ] && echo "views: all checks passed"
[ "$failures" -eq 0 ]
