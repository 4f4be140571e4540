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
# Textures in a subfolder of the model's folder are read in both modes; one outside it only
# below a folder given to --allow-read, else the thumbnail is drawn without it and says so.
mkdir -p textured/textures shared
python3 - <<'PY'
import struct
def bmp(path, rgb):  # 2 x 2 pixels of one colour
    row = bytes([rgb[2], rgb[1], rgb[0]]) * 2 + b"\0\0"
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IIIIiiHHIIiiII", 54 + 16, 0, 54, 40, 2, 2, 1, 24, 0, 16,
                                    2835, 2835, 0, 0) + row * 2)
bmp("textured/textures/red.bmp", (255, 0, 0))
bmp("shared/green.bmp", (0, 255, 0))
PY
printf 'newmtl red\nKd 1 1 1\nmap_Kd textures/red.bmp\nnewmtl green\nKd 1 1 1\nmap_Kd ../shared/green.bmp\n' > textured/part.mtl
for material in red green; do
  printf 'mtllib part.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nvt 0.5 0.5\nvt 0.5 0.5\nusemtl %s\nf 1/1 2/2 3/3\n' \
    "$material" > "textured/$material.obj"
done
# The hue of the model's pixels (opaque, not the white background): red, green or grey.
hue() {
  "$probe" "$1" --raw | python3 -c '
import sys
data = sys.stdin.buffer.read()
r = g = b = 0
for i in range(0, len(data), 4):
    if data[i + 3] == 255 and data[i:i + 3] != b"\xff\xff\xff":
        r, g, b = r + data[i], g + data[i + 1], b + data[i + 2]
print("red" if r > 2 * (g + b) else "green" if g > 2 * (r + b) else "grey")'
}
# draw MODE INPUT OUTPUT [OPTIONS...]: a thumbnail or a picture of the input.
draw() {
  local mode=$1 input=$2 output=$3
  shift 3
  if [ "$mode" = thumbnail ]; then
    "$program" "$@" --thumbnail -s 16 "$input" "$output"
  else
    "$program" "$@" --size 16 "$input" -o "$output"
  fi
}
for mode in thumbnail picture; do
  draw $mode textured/red.obj sub.png 2> sub.txt
  check '[ $? -eq 0 ] && [ "$(hue sub.png)" = red ] && [ ! -s sub.txt ]'
  draw $mode textured/green.obj out.png 2> out.txt
  check '[ $? -eq 0 ] && [ "$(hue out.png)" = grey ] && [ "$(wc -l < out.txt)" -eq 2 ]'
  check 'grep -q "^mellarin-render: textured/green.obj: warning: refused the reference .../shared/green.bmp." out.txt'
  draw $mode textured/green.obj allowed.png --allow-read shared 2> allowed.txt
  check '[ $? -eq 0 ] && [ "$(hue allowed.png)" = green ] && [ ! -s allowed.txt ]'
done
# One folder each time: the inputs right after it are inputs, not more folders to allow.
mkdir -p listed
"$program" --size 16 --out-dir listed --allow-read shared textured/green.obj textured/red.obj \
  2> listed.txt
check '[ $? -eq 0 ] && [ "$(hue listed/green.obj.png)" = green ] && [ "$(hue listed/red.obj.png)" = red ]'
"$program" --allow-read no-such-folder --thumbnail -s 16 textured/red.obj none.png 2> none.txt
check '[ $? -eq 2 ] && grep -q -- "--allow-read: .no-such-folder. is not a folder" none.txt'
echo "$failures failures"
[ "$failures" -eq 0 ]
