#!/usr/bin/env bash
# Thumbnails in file managers: installed under a temporary prefix, the MIME definitions give
# every format the program reads a type (by extension and, where the format has one, by its
# first bytes), the .thumbnailer entry lists each of those types, and its Exec line, with the
# installed program's absolute path, writes a thumbnail.
set -uo pipefail
build=$1 probe=$2 work=$3
rm -rf "$work" && mkdir -p "$work/files" "$work/home" && cd "$work"
for tool in gio update-mime-database; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (see packages/test.txt)"; exit 1; }
done
cmake --install "$build" --prefix "$work/prefix" > install.log || { cat install.log; exit 1; }
update-mime-database "$work/prefix/share/mime"
entry="$work/prefix/share/thumbnailers/mellarin-render.thumbnailer"
failures=0
check() { if ! eval "$1"; then echo "FAIL: $1"; failures=$((failures + 1)); fi; }

# One small file per format, made here.
f=files
printf 'solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n' > $f/ascii.stl
python3 - <<'PY'
import struct, zipfile
tri = struct.pack("<12fH", 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0)
open("files/binary.stl", "wb").write(b"\0" * 80 + struct.pack("<I", 1) + tri)
json = b'{"asset":{"version":"2.0"}}'
json += b" " * (-len(json) % 4)
open("files/scene.glb", "wb").write(b"glTF" + struct.pack("<II", 2, 12 + 8 + len(json)) +
                                     struct.pack("<I", len(json)) + b"JSON" + json)
with zipfile.ZipFile("files/part.3mf", "w") as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types/>')
    z.writestr("3D/3dmodel.model", '<?xml version="1.0"?><model unit="millimeter"/>')
# A 3DS main chunk holding an editor chunk.
open("files/scene.3ds", "wb").write(struct.pack("<HI", 0x4D4D, 22) + struct.pack("<HI", 0x0002, 10) +
                                    struct.pack("<I", 3) + struct.pack("<HI", 0x3D3D, 6))
open("files/binary.fbx", "wb").write(b"Kaydara FBX Binary  \0\x1a\0" + struct.pack("<I", 7400) +
                                     b"\0" * 13)
PY
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' > $f/mesh.obj
printf 'ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n' > $f/mesh.ply
printf 'OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n' > $f/mesh.off
printf '{"asset":{"version":"2.0"},"scenes":[{"nodes":[]}]}\n' > $f/scene.gltf
cat > $f/scene.dae <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="tri"><mesh>
      <source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
        <technique_common><accessor source="#pa" count="3" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
      <triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes><visual_scene id="s"><node id="n">
    <instance_geometry url="#tri"/></node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
XML
printf '; FBX 7.5.0 project file\n; ----\nFBXHeaderExtension:  {\n}\n' > $f/ascii.fbx
printf 'xof 0303txt 0032\nMesh {\n 3;\n 0;0;0;, 1;0;0;, 0;1;0;;\n 1;\n 3;0,1,2;;\n}\n' > $f/mesh.x
printf '<?xml version="1.0" encoding="UTF-8"?>\n<amf unit="millimeter"><object id="0"><mesh><vertices>\n<vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates></vertex>\n<vertex><coordinates><x>1</x><y>0</y><z>0</z></coordinates></vertex>\n<vertex><coordinates><x>0</x><y>1</y><z>0</z></coordinates></vertex>\n</vertices><volume><triangle><v1>0</v1><v2>1</v2><v3>2</v3></triangle></volume></mesh></object></amf>\n' > $f/part.amf
# The same bytes without an extension: found by content, where the format has a signature.
for name in mesh.ply mesh.off scene.dae binary.fbx ascii.fbx mesh.x part.amf scene.glb; do
  cp "$f/$name" "$f/by-content-${name%%.*}-${name##*.}"
done

type_of() {
  XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$work/prefix/share:/usr/share" \
    gio info -a standard::content-type "$1" | sed -n 's/.*standard::content-type: //p'
}
listed=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n')
for file in $f/*; do
  type=$(type_of "$file")
  case "$type" in
    ""|text/plain|application/xml|application/octet-stream|application/json|application/zip)
      echo "FAIL: $file has only the generic type '$type'"
      failures=$((failures + 1))
      continue ;;
  esac
  grep -q -x -F "$type" <<< "$listed" ||
    { echo "FAIL: $file is $type, which the .thumbnailer entry does not list"; failures=$((failures + 1)); }
done

# TryExec and Exec name the installed program by its absolute path.
tryexec=$(sed -n 's/^TryExec=//p' "$entry")
check '[ "$tryexec" = "$work/prefix/bin/mellarin-render" ] && [ -x "$tryexec" ]'
exec_line=$(sed -n 's/^Exec=//p' "$entry")
check '[[ "$exec_line" == "$tryexec "* ]]'
# The Exec line as a file manager runs it.
command=${exec_line//%s/48}
command=${command//%i/$work/$f/scene.dae}
command=${command//%o/$work/thumb.png}
eval "$command"
check '[ $? -eq 0 ] && [ "$("$probe" "$work/thumb.png")" = "48 48 alpha" ]'
echo "$failures failures"
[ "$failures" -eq 0 ]
