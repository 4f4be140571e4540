#!/usr/bin/env python3
"""Writes a 3MF package laid out as slicers save their plates: two objects placed by build
items with transforms, one made of components, colours from a base-material group and from a
per-triangle colour group (all red), and every ZIP entry with ZIP64 fields.
Usage: make_3mf.py OUT.3mf"""
import sys
import zipfile

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
 <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
 <Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>
 <Default Extension="config" ContentType="text/plain"/>
</Types>"""
RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
 <Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>
</Relationships>"""


def box(x0, y0, z0, x1, y1, z1, pid=None, p=None):
    v = [(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    tris = []
    for a, b, c, d in quads:
        tris += [(a, b, c), (a, c, d)]
    props = f' pid="{pid}" p1="{p}"' if pid is not None else ""
    vertices = "".join(f'<vertex x="{x}" y="{y}" z="{z}"/>' for x, y, z in v)
    triangles = "".join(f'<triangle v1="{a}" v2="{b}" v3="{c}"{props}/>' for a, b, c in tris)
    return f"<mesh><vertices>{vertices}</vertices><triangles>{triangles}</triangles></mesh>"


MODEL = f"""<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" xmlns:m="http://schemas.microsoft.com/3dmanufacturing/material/2015/02" xmlns:slic3rpe="http://schemas.slic3r.org/3mf/2017/06">
 <metadata name="Application">slicer-like test fixture</metadata>
 <resources>
  <basematerials id="1"><base name="PLA red" displaycolor="#FF0000FF"/><base name="PLA white" displaycolor="#FFFFFFFF"/></basematerials>
  <m:colorgroup id="2"><m:color color="#E00000FF"/></m:colorgroup>
  <object id="3" type="model" pid="1" pindex="0">{box(0, 0, 0, 30, 20, 4)}</object>
  <object id="4" type="model">{box(0, 0, 0, 6, 6, 16, pid=2, p=0)}</object>
  <object id="5" type="model"><components><component objectid="4" transform="1 0 0 0 1 0 0 0 1 2 2 4"/><component objectid="4" transform="1 0 0 0 1 0 0 0 1 22 12 4"/></components></object>
 </resources>
 <build>
  <item objectid="3" transform="1 0 0 0 1 0 0 0 1 100 100 0"/>
  <item objectid="5" transform="1 0 0 0 1 0 0 0 1 100 100 0"/>
 </build>
</model>"""


def main():
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in (("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", RELS),
                           ("3D/3dmodel.model", MODEL),
                           ("Metadata/Slic3r_PE.config", "; layer_height = 0.2\n")):
            with z.open(name, "w", force_zip64=True) as f:
                f.write(text.encode())


if __name__ == "__main__":
    main()
