#!/usr/bin/env bash
# Renders the contact sheet docs/contact-sheet.png: for each model, the picture of an earlier
# mellarin-render (before), of this one (after) and, when f3d and xvfb-run are installed
# (apt-get install f3d xvfb), the desktop viewer's offscreen picture from the same
# three-quarter angle. The models come from Debian's assimp-testmodels and the picture test
# set (some made here by its scripts); the sheet is composed with python3-pil.
# Usage: docs/contact_sheet.sh BEFORE_PROGRAM AFTER_PROGRAM [OUTPUT.png]
set -euo pipefail
before=$1 after=$2
root=$(cd "$(dirname "$0")/.." && pwd)
out=${3:-$root/docs/contact-sheet.png}
models=/usr/share/assimp/models
set_dir=$root/tools/mellarin-render/tests/pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=160
# Models made for the sheet, as the picture test set makes them.
made=$work/made
mkdir -p "$made/cross" "$made/leaf"
python3 "$set_dir/make_skinned_gltf.py" "$made/car.gltf"
python3 "$set_dir/make_3mf.py" "$made/plate.3mf"
python3 "$set_dir/make_textured.py" cross "$made/cross/cross.obj"
python3 "$set_dir/make_textured.py" leaf "$made/leaf/leaf.obj"
python3 "$root/tools/mellarin-render/tests/up_axis/obj_to_3ds.py" "$models/OBJ/WusonOBJ.obj" \
  "$made/wuson.3ds"
"$after" --format mesh --size 32 --up-axis y "$models/glTF/CesiumMilkTruck/CesiumMilkTruck.gltf" \
  -o - 2>/dev/null | python3 "$root/tools/mellarin-render/tests/up_axis/mesh_to_obj.py" \
  "$made/truck.obj"
# model|what it shows|options (after the size)
cat > "$work/list" <<LIST
$models/STL/Spider_binary.stl|file normals against the winding
$models/OFF/Wuson.off|closed mesh wound inwards
$models/BLEND/TorusLightsCams_250_compressed.blend|wound inwards, z-up
$models/X3D/ComputerKeyboard.x3d|wound inwards
$set_dir/sheet_from_behind.obj|open sheet seen from behind
$set_dir/block_on_plate.obj|fill light, shadow
$models/3DS/test1.3ds|box: no face at ambient
$models/PLY/float-color.ply|dark colour, face away from the key
$models/MD2/sydney.md2|front of a y-up figure
$models/glTF/CesiumMilkTruck/CesiumMilkTruck.gltf|product shot
$models/STL/Wuson.stl|y-up STL: resting test
$models/X/Testwuson.X|X file lying down: resting test
$models/COB/dwarf.cob|COB is z-up
$models/SMD/WusonSMD.smd|SMD is z-up
$models/Collada/duck.dae|base-colour texture
$models/PLY/points.ply|point cloud
$models/OBJ/testline.obj|lines
$models/OBJ/number_formats.obj|nothing visible: refused
$made/wuson.3ds|3DS: z-up as modelled, no material
$models/3DS/cube_with_specular_texture.3DS|black diffuse beside a map: base colour
$models/AMF/test1.amf|AMF without colours
$set_dir/openscad_part.3mf|3MF from OpenSCAD (ZIP64)
$set_dir/prusaslicer_plate.3mf|3MF from PrusaSlicer
$made/plate.3mf|slicer-like 3MF: components, materials
$models/glTF2/BoxTextured-glTF/BoxTextured.gltf|12 triangles, a logo texture
$made/cross/cross.obj|printed cross on a low-poly cube
$made/leaf/leaf.obj|alpha cut-out leaf|--view front --up-axis y
$made/car.gltf|skinned, animated parts at rest
$made/truck.obj|y-up vehicle as OBJ: not on its roof
$models/PLY/pond.0.ply|damaged point cloud
$models/OBJ/spider.obj|--views front,right,top,iso|--views front,right,top,iso
LIST
have_f3d=0
if command -v f3d > /dev/null && command -v xvfb-run > /dev/null; then have_f3d=1; fi
i=0
while IFS='|' read -r file what options; do
  i=$((i + 1))
  extra=()
  case $file in "$set_dir"/*.obj) extra=(--up-axis y) ;; esac
  [ -n "$options" ] && read -r -a extra <<< "$options"
  "$before" -s $size "${extra[@]}" "$file" -o "$work/$i.before.png" 2>/dev/null ||
    cp /dev/null "$work/$i.before.png"
  "$after" -s $size "${extra[@]}" "$file" -o "$work/$i.after.png" 2>/dev/null ||
    cp /dev/null "$work/$i.after.png"
  if [ $have_f3d = 1 ]; then
    timeout 120 xvfb-run -a f3d --output="$work/$i.f3d.png" --resolution=$size,$size \
      --camera-azimuth-angle=45 --camera-elevation-angle=30 "$file" > /dev/null 2>&1 ||
      cp /dev/null "$work/$i.f3d.png"
  fi
  echo "$i|$(basename "$file")|$what" >> "$work/index"
done < "$work/list"

/usr/bin/python3 - "$work" "$out" $size $have_f3d <<'PY'
import os, sys
from PIL import Image, ImageDraw
work, out, size, have_f3d = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
kinds = ["before", "after"] + (["f3d"] if have_f3d else [])
rows = [line.rstrip("\n").split("|") for line in open(os.path.join(work, "index"))]
label = 30
per_row = 2  # models side by side
cell_w = size * len(kinds)
sheet_w = cell_w * per_row + 10 * (per_row - 1)
head = 22
lines = (len(rows) + per_row - 1) // per_row
sheet = Image.new("RGB", (sheet_w, head + lines * (size + label)), (255, 255, 255))
draw = ImageDraw.Draw(sheet)
for c in range(per_row):
    for k, kind in enumerate(kinds):
        name = {"before": "before", "after": "after", "f3d": "f3d 1.3"}[kind]
        draw.text((c * (cell_w + 10) + k * size + 4, 6), name, fill=(0, 0, 0))
for n, (i, name, what) in enumerate(rows):
    x0 = (n % per_row) * (cell_w + 10)
    y0 = head + (n // per_row) * (size + label)
    for k, kind in enumerate(kinds):
        path = os.path.join(work, f"{i}.{kind}.png")
        try:
            im = Image.open(path).convert("RGB")
        except Exception:
            im = Image.new("RGB", (size, size), (230, 230, 230))
            ImageDraw.Draw(im).text((8, size // 2), "no picture", fill=(160, 0, 0))
        sheet.paste(im, (x0 + k * size, y0))
    draw.text((x0 + 4, y0 + size + 2), name, fill=(0, 0, 0))
    draw.text((x0 + 4, y0 + size + 15), what, fill=(90, 90, 90))
sheet.save(out, optimize=True)
print(out)
PY
