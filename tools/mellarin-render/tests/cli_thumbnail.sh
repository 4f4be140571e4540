#!/usr/bin/env bash
# Thumbnailer mode: square, transparent background, the model inside; the installed
# .thumbnailer entry calls exactly this form.
set -uo pipefail
program=$1 probe=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
printf 'solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n' > part.stl
failures=0
check() { if ! eval "$1"; then echo "FAIL: $1"; failures=$((failures + 1)); fi; }
"$program" --thumbnail -s 20 --ssaa 1 part.stl thumb.png
check '[ $? -eq 0 ]'
check '[ "$("$probe" thumb.png)" = "20 20 alpha" ]'
read -r clear solid partial < <("$probe" thumb.png --alpha)
check '[ "$clear" -gt 0 ] && [ "$solid" -gt 0 ] && [ "$partial" -eq 0 ]'
# WxH still gives a square fitted to the larger side.
"$program" --thumbnail -s 16x8 --ssaa 2 part.stl thumb2.png
check '[ "$("$probe" thumb2.png)" = "16 16 alpha" ]'
read -r clear solid partial < <("$probe" thumb2.png --alpha)
check '[ "$partial" -gt 0 ]'   # supersampled edges are partly covered
"$program" --thumbnail -s 16 missing.stl thumb3.png 2>/dev/null
check '[ $? -eq 1 ] && [ ! -e thumb3.png ]'
echo "$failures failures"
[ "$failures" -eq 0 ]
