#!/usr/bin/python3
"""Writes the hand-made seed inputs of the fuzz targets into fuzz/corpus/.

Each seed is spelled out in the layout the target decodes (see the comment at the top of
render_fuzzer.cpp and FuzzInput in fuzz_input.h), so it is clear which call it stands for.
Run it again after changing that layout; inputs found by fuzzing go to fuzz/regressions/.
"""
import base64
import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
EDGE = {"0": 0, "-0": 1, "1": 2, "-1": 3, "nan": 4, "-nan": 5, "inf": 6, "-inf": 7,
           "max": 8, "lowest": 9, "min": 10, "denorm": 11, "1e30": 15, "0.0001": 17}
EDGE_INDEX = {0xFFFFFFFF: 0, 1431655766: 1, 1431655765: 2, 0x80000000: 4}
# Count selectors: name -> (selector bytes, count as a function of the exact count).
COUNT = {"negative": (b"\x00\x00", lambda n: -1), "zero": (b"\x01", lambda n: 0),
         "exact": (b"\x02", lambda n: n), "plus1": (b"\x03", lambda n: n + 1),
         "plus2": (b"\x04", lambda n: n + 2), "minus1": (b"\x05", lambda n: n - 1),
         "minus3": (b"\x06", lambda n: n - 3)}


def num(v):
    """One float: a grid byte when v is on the 1/16 grid in [-5, 4.9375], else an edge value or raw bits."""
    if isinstance(v, str):
        return bytes([160 + EDGE[v]])
    g = v * 16 + 80
    if g == int(g) and 0 <= g < 160:
        return bytes([int(g)])
    return bytes([240]) + struct.pack("<f", v)


def nums(values):
    return b"".join(num(v) for v in values)


def index(i, vertex_count):
    if i in EDGE_INDEX:
        return bytes([200 + EDGE_INDEX[i]])
    assert i < vertex_count + 2
    return bytes([i])


def render_seed(positions=None, normals=None, colors=None, indices=None, vertex_count=3,
                counts=("exact", "exact", "exact"), index_count="exact", params=True, rgba=True,
                size=(8, 8), raw_size=False, eye=(0, 0, 3), target=(0, 0, 0), up=(0, 1, 0),
                fov=60.0, light=(0.25, 0.5, 1), ambient=0, diffuse=0, base=(0.5, 0.5, 0.5),
                background=(0, 0, 0.25), shadows=0, rgba_size=b"\x00"):
    flags = ((positions is not None) | (normals is not None) << 1 | (colors is not None) << 2 |
             (indices is not None) << 3 | params << 4 | rgba << 5 | raw_size << 6)
    triangles = len(indices or []) // 3
    out = bytes([flags, vertex_count]) + b"".join(COUNT[c][0] for c in counts)
    out += bytes([triangles]) + COUNT[index_count][0]
    for array, count in zip((positions, normals, colors), counts):
        if array is not None:
            assert len(array) == max(0, COUNT[count][1](3 * vertex_count)), array
            out += nums(array)
    if indices is not None:
        assert len(indices) == max(0, COUNT[index_count][1](3 * triangles)), indices
        out += b"".join(index(i, vertex_count) for i in indices)
    return out + params_bytes(size, raw_size, eye, target, up, fov, light, ambient, diffuse, base,
                              background, shadows, rgba_size)


def params_bytes(size, raw_size, eye, target, up, fov, light, ambient, diffuse, base, background,
                 shadows, rgba_size):
    if raw_size:
        out = struct.pack("<ii", *size)
    else:
        out = bytes([size[0] + 4, size[1] + 4])
    out += nums(eye) + nums(target) + nums(up) + num(fov) + nums(light) + num(ambient)
    out += num(diffuse) + nums(base) + nums(background) + struct.pack("<b", shadows)
    return out + rgba_size


def generated_seed(seed, triangles, scale, offset, width, eye, light, shadows, normals=True,
                   colors=True):
    """A pseudo-random mesh of 65 + triangles % 64 triangles; the image size follows."""
    flags = 0x80 | 0x01 | normals << 1 | colors << 2 | 0x08 | 0x10 | 0x20
    out = bytes([flags]) + struct.pack("<I", seed) + bytes([triangles]) + num(scale) + num(offset)
    out += bytes([width - 8])
    return out + params_bytes((0, 0), False, eye, (0, 0, 0), (0, 1, 0), 50.0, light, 0, 0,
                              (0.5, 0.5, 0.5), (0, 0, 0.25), shadows, b"\x00")


TRIANGLE = [-1, -1, 0, 1, -1, 0, 0, 1, 0]
TRIANGLE_NORMALS = [0.5, 0, 1, -0.5, 0, 1, 0, 0.75, 0.75]
TRIANGLE_COLORS = [1, 0, 0, 0, 1, 0, 0, 0, 1]
# A floor and a smaller triangle above it, between the floor and the light.
FLOOR_AND_BLOCKER = [-2, -2, 0, 2, -2, 0, 0, 2, 0, -0.5, -0.5, 1, 0.5, -0.5, 1, 0, 0.5, 1]

RENDER_SEEDS = {
    "triangle_all_attributes": render_seed(TRIANGLE, TRIANGLE_NORMALS, TRIANGLE_COLORS,
                                           [0, 1, 2]),
    "shadowed_floor": render_seed(FLOOR_AND_BLOCKER, None, None, [0, 1, 2, 3, 4, 5],
                                  vertex_count=6, counts=("exact", "zero", "zero"),
                                  size=(12, 10), eye=(0, -1, 4), light=(0, 0, 1), shadows=1),
    "short_arrays_and_wrapping_indices": render_seed(
        TRIANGLE, TRIANGLE_NORMALS[:8], [], [0, 1, 0xFFFFFFFF, 1431655766, 2, 3],
        vertex_count=3, counts=("exact", "minus1", "negative"), shadows=-1),
    "trailing_indices_and_spare_floats": render_seed(
        TRIANGLE + [3, 3], None, TRIANGLE_COLORS + [1], [0, 1, 2, 1, 3, 0x80000000, 1],
        counts=("plus2", "zero", "plus1"), index_count="plus1", size=(5, 7)),
    "buffer_one_byte_short": render_seed(TRIANGLE, None, None, [0, 1, 2],
                                         rgba_size=b"\x01\x00"),
    "huge_image_size": render_seed(TRIANGLE, None, None, [0, 1, 2], raw_size=True,
                                   size=(2**31 - 1, 2**31 - 1),
                                   rgba_size=b"\x05" + struct.pack("<i", 2**31 - 1)),
    "negative_image_size": render_seed(TRIANGLE, None, None, [0, 1, 2], size=(-4, 0)),
    "degenerate_camera_and_light": render_seed(
        TRIANGLE, None, None, [0, 1, 2], eye=(0, 0, 0), target=(0, 0, 0), up=(0, 0, 0),
        fov="nan", light=(0, 0, 0), ambient="nan", diffuse="inf", base=("nan", -1, 2),
        background=("-inf", "inf", 0.5), shadows=1),
    "non_finite_vertices": render_seed(
        ["nan", 0, 0, "inf", -1, 0, 0, "lowest", "max"], ["nan", "nan", 0, 0, 0, 0, 0, 0, 0],
        ["nan", "inf", "-inf", 2, -0.25, 0.5, 0, 0, 0], [0, 1, 2]),
    "null_params": render_seed(TRIANGLE, None, None, [0, 1, 2], params=False),
    "null_positions": render_seed(None, None, None, [0, 1, 2]),
    "generated_many_triangles_shadowed": generated_seed(12345, 35, 1.5, 0, 100, (0, 0, 4),
                                                        (0.25, 0.5, 1), 1),
    "generated_dense_small_image": generated_seed(777, 63, 0.75, 0.25, 24, (1, 1, 3),
                                                  (0, 0, 1), 1, normals=False),
}

BOX_SEEDS = {
    "two_four_six": (2.0, 4.0, 6.0),
    "zero_negative_nan": (0.0, -5.0, math.nan),
    "infinities": (math.inf, 1.0, -math.inf),
    "at_the_bound": (0.0001, 0.0002, 1e-45),
}


def gltf_triangle():
    """A glTF 2.0 file with one triangle, its buffer embedded as a data URI."""
    buffer = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0) + struct.pack("<3H", 0, 1, 2) + b"\0\0"
    doc = {
        "asset": {"version": "2.0"},
        "scenes": [{"nodes": [0]}], "scene": 0, "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "buffers": [{"byteLength": len(buffer), "uri": "data:application/octet-stream;base64," +
                     base64.b64encode(buffer).decode()}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                        {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]},
                      {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}],
    }
    return json.dumps(doc).encode()


def binary_stl(header, facets):
    """A binary STL: the header, the count, and per facet a zero normal, three corners and the
    attribute word."""
    out = header.ljust(80, b"\0") + struct.pack("<I", len(facets))
    for a, b, c, attribute in facets:
        out += struct.pack("<3f", 0, 0, 0) + struct.pack("<9f", *a, *b, *c)
        out += struct.pack("<H", attribute)
    return out


def gltf_nested_instances(levels, fanout):
    """A glTF whose node tree repeats one triangle fanout ** levels times."""
    doc = json.loads(gltf_triangle())
    nodes = [{"mesh": 0}]
    for level in range(levels):
        nodes.append({"children": [len(nodes) - 1] * fanout})
    doc["nodes"] = nodes
    doc["scenes"] = [{"nodes": [len(nodes) - 1]}]
    doc["scene"] = 0
    return json.dumps(doc).encode()


def gltf1_nested(levels, fanout):
    """glTF 1.0's layout (collections keyed by id), a triangle repeated through nested nodes."""
    buffer = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    nodes = {"n0": {"meshes": ["m"]}}
    for level in range(1, levels + 1):
        nodes[f"n{level}"] = {"children": [f"n{level - 1}"] * fanout}
    return json.dumps({
        "asset": {"version": "1.0"}, "scene": "s", "scenes": {"s": {"nodes": [f"n{levels}"]}},
        "nodes": nodes,
        "meshes": {"m": {"primitives": [{"attributes": {"POSITION": "p"}, "mode": 4}]}},
        "buffers": {"b": {"byteLength": 36, "uri": "data:application/octet-stream;base64," +
                          base64.b64encode(buffer).decode()}},
        "bufferViews": {"v": {"buffer": "b", "byteLength": 36}},
        "accessors": {"p": {"bufferView": "v", "componentType": 5126, "count": 3,
                            "type": "VEC3"}},
    }).encode()


def glb_with_sparse_normals():
    """A binary glTF 2: the triangle's positions in the BIN chunk, and normals as a sparse
    accessor over zeros that changes one of them."""
    body = (struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0) + struct.pack("<I", 2) +
            struct.pack("<3f", 0, 0, 1))
    doc = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}}]}],
        "buffers": [{"byteLength": len(body)}],
        "bufferViews": [{"buffer": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36,
                                                          "byteLength": 16}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]},
                      {"componentType": 5126, "count": 3, "type": "VEC3",
                       "sparse": {"count": 1, "indices": {"bufferView": 1, "componentType": 5125},
                                  "values": {"bufferView": 1, "byteOffset": 4}}}],
    }
    text = json.dumps(doc).encode()
    text += b" " * (-len(text) % 4)
    chunks = struct.pack("<II", len(text), 0x4E4F534A) + text
    chunks += struct.pack("<II", len(body), 0x004E4942) + body
    return b"glTF" + struct.pack("<II", 2, 12 + len(chunks)) + chunks


def collada_instance_nodes(levels, fanout):
    """A COLLADA document whose library nodes instance the one before fanout times."""
    nodes = '<node id="n0"><instance_geometry url="#g"/></node>'
    for level in range(1, levels + 1):
        nodes += (f'<node id="n{level}">' + f'<instance_node url="#n{level - 1}"/>' * fanout +
                  "</node>")
    return ('<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" '
            'version="1.4.1"><library_geometries><geometry id="g"><mesh><source id="p">'
            '<float_array id="a" count="9">0 0 0 1 0 0 0 1 0</float_array><technique_common>'
            '<accessor source="#a" count="3" stride="3"><param name="X" type="float"/>'
            '<param name="Y" type="float"/><param name="Z" type="float"/></accessor>'
            '</technique_common></source><vertices id="v"><input semantic="POSITION" '
            'source="#p"/></vertices><triangles count="1"><input semantic="VERTEX" source="#v" '
            'offset="0"/><p>0 1 2</p></triangles></mesh></geometry></library_geometries>'
            f'<library_nodes>{nodes}</library_nodes><library_visual_scenes><visual_scene id="s">'
            f'<node><instance_node url="#n{levels}"/></node></visual_scene>'
            '</library_visual_scenes><scene><instance_visual_scene url="#s"/></scene>'
            '</COLLADA>').encode()


def threemf_components(levels, fanout):
    """A 3MF package (stored, fixed dates) whose objects are components of the one before."""
    import io
    import zipfile
    objects = ('<object id="1" type="model"><mesh><vertices><vertex x="0" y="0" z="0"/>'
               '<vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices><triangles>'
               '<triangle v1="0" v2="1" v3="2"/></triangles></mesh></object>')
    for level in range(1, levels + 1):
        objects += (f'<object id="{level + 1}" type="model"><components>' +
                    f'<component objectid="{level}"/>' * fanout + "</components></object>")
    parts = {
        "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats'
        '.org/package/2006/content-types"><Default Extension="rels" ContentType="application/'
        'vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType'
        '="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>',
        "_rels/.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats'
        '.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="r" Type='
        '"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>',
        "3D/3dmodel.model": '<?xml version="1.0"?><model unit="millimeter" xmlns="http://schemas'
        '.microsoft.com/3dmanufacturing/core/2015/02"><resources>' + objects +
        f'</resources><build><item objectid="{levels + 1}"/></build></model>',
    }
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, text in parts.items():
            archive.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), text)
    return out.getvalue()


# The first byte picks the format hint (its position in kHints of mesh_import_fuzzer.cpp).
HINTS = ["", "stl", "obj", "ply", "off", "gltf", "glb", "3ds", "dae", "fbx", "x", "ase", "lwo",
         "ms3d", "smd", "ac", "nff", "raw", "md2", "md5mesh", "3mf", "amf", "xgl", "x3d",
         "stl-binary"]
MESH_SEEDS = {
    "ascii_stl": ("stl", b"solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                         b"vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n"),
    "binary_stl": ("stl", b"\0" * 80 + struct.pack("<I", 1) + struct.pack("<12f", 0, 0, 1, 0, 0, 0,
                                                                         1, 0, 0, 0, 1, 0) +
                   b"\0\0"),
    "obj_quad_with_missing_material": ("obj", b"mtllib gone.mtl\nusemtl red\nv 0 0 0\nv 1 0 0\n"
                                              b"v 1 1 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1 4//1\n"),
    "ply_vertex_colours": ("ply", b"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                  b"property float y\nproperty float z\nproperty uchar red\n"
                                  b"property uchar green\nproperty uchar blue\nelement face 1\n"
                                  b"property list uchar int vertex_indices\nend_header\n"
                                  b"0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n3 0 1 2\n"),
    "off_with_out_of_range_index": ("off", b"OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"
                                           b"3 0 1 7\n"),
    "gltf_embedded_triangle": ("gltf", gltf_triangle()),
    "no_hint_stl": ("", b"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                        b"vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid x\n"),
    # The direct binary STL reader: shared corners to weld, a header that starts like text,
    # a corner at infinity, per-facet colours.
    "binary_stl_solid_header_shared_edge": ("stl", binary_stl(
        b"solid but binary", [((0, 0, 0), (1, 0, 0), (0, 1, 0), 0),
                              ((1, 0, 0), (1, 1, 0), (0, 1, 0), 0),
                              ((0, 0, 0), (math.inf, 0, 0), (0, 1, 0), 0)])),
    "binary_stl_materialise_colours": ("stl", binary_stl(
        b"COLOR=\xff\x80\x00\xff", [((0, 0, 0), (1, 0, 0), (0, 1, 0), 0x001f),
                                      ((1, 0, 0), (1, 1, 0), (0, 1, 0), 0x8000)])),
    # Any bytes as records: the fuzzer sets the count to fit.
    "stl_binary_records_of_any_bytes": ("stl-binary", b"COLOR=\x10\x20\x30\x40".ljust(84, b"\0") +
                                        struct.pack("<12f", 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0) +
                                        b"\x1f\x7c"),
    "no_hint_binary_stl": ("", binary_stl(b"", [((0, 0, 0), (-0.0, 1, 0), (0, 0, 1), 0),
                                                ((0, 0, 0), (0, 1, 0), (1, 0, 0), 0)])),
    # Files of points or lines only, which become small solids.
    "obj_points_and_lines_only": ("obj", b"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 1\np 1\np 2\n"
                                         b"l 2 3 4\n"),
    "ply_point_cloud": ("ply", b"ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                               b"property float y\nproperty float z\nend_header\n"
                               b"0 0 0\n1 0 0\n0 1 0\n0 0 1\n"),
    # One triangle repeated through nested nodes: the triangle budget counts every instance.
    "gltf_nested_instances": ("gltf", gltf_nested_instances(4, 4)),
    # The same in glTF 1.0, COLLADA and 3MF, and lengths a binary glTF states for its parts:
    # counted and checked before the readers believe them.
    "gltf1_nested_instances": ("gltf", gltf1_nested(3, 3)),
    "glb_sparse_accessor": ("glb", glb_with_sparse_normals()),
    "collada_instance_nodes": ("dae", collada_instance_nodes(3, 3)),
    "threemf_components": ("3mf", threemf_components(3, 3)),
}


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


for name, data in RENDER_SEEDS.items():
    write("render", name, data)
for name, dims in BOX_SEEDS.items():
    write("box", name, struct.pack("<fff", *dims))
for name, (hint, data) in MESH_SEEDS.items():
    write("mesh_import", name, bytes([HINTS.index(hint)]) + data)
