"""Small files made here that claim far more than they hold, or expand far beyond their size,
each with the figures a run of the program on it must meet: its exit status, a line it must
say, and bounds on its time and memory (the program's and its import child's peak resident
memory together, as wait4 reports it). The bounds are many times what a run needs, so that a
loaded machine or a sanitizer build stays well inside them; a file whose claim is believed
blows through them (gigabytes, minutes).

make_cases(folder) writes the files and returns the cases.
"""
import base64
import json
import os
import struct
import zipfile
from dataclasses import dataclass, field

TRIANGLE_URI = ("data:application/octet-stream;base64," +
                base64.b64encode(struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)).decode("ascii"))


@dataclass
class Case:
    path: str
    status: int               # 0: a picture, 1: refused in one line
    says: str = None          # a line of stderr must contain this; None: stderr stays empty
    seconds: float = 60.0     # wall time of the whole run
    memory_mb: float = 1500.0  # peak resident memory of the program and its import child
    args: list = field(default_factory=list)


def nested_gltf2(levels, fanout, mesh=True):
    nodes = [{"mesh": 0} if mesh else {}]
    for level in range(1, levels + 1):
        nodes.append({"children": [level - 1] * fanout})
    return {
        "asset": {"version": "2.0"},
        "buffers": [{"byteLength": 36, "uri": TRIANGLE_URI}],
        "bufferViews": [{"buffer": 0, "byteLength": 36}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
        "nodes": nodes, "scenes": [{"nodes": [levels]}], "scene": 0,
    }


def nested_gltf1(levels, fanout):
    nodes = {"n0": {"meshes": ["triangle"]}}
    for level in range(1, levels + 1):
        nodes[f"n{level}"] = {"children": [f"n{level - 1}"] * fanout}
    return {
        "asset": {"version": "1.0"},
        "buffers": {"b": {"byteLength": 36, "uri": TRIANGLE_URI}},
        "bufferViews": {"v": {"buffer": "b", "byteLength": 36, "target": 34962}},
        "accessors": {"p": {"bufferView": "v", "byteOffset": 0, "componentType": 5126,
                            "count": 3, "type": "VEC3"}},
        "meshes": {"triangle": {"primitives": [{"attributes": {"POSITION": "p"}, "mode": 4}]}},
        "nodes": nodes, "scenes": {"s": {"nodes": [f"n{levels}"]}}, "scene": "s",
    }


def glb2(document, json_claim=None):
    text = json.dumps(document).encode("ascii")
    text += b" " * (-len(text) % 4)
    chunk = struct.pack("<II", json_claim if json_claim is not None else len(text),
                        0x4E4F534A) + text
    return b"glTF" + struct.pack("<II", 2, 12 + len(chunk)) + chunk


def glb1(document):
    text = json.dumps(document).encode("ascii")
    return b"glTF" + struct.pack("<IIII", 1, 20 + len(text), len(text), 0) + text


def nested_collada(levels, fanout):
    nodes = '<node id="n0"><instance_geometry url="#g"/></node>'
    for level in range(1, levels + 1):
        nodes += f'<node id="n{level}">' + f'<instance_node url="#n{level - 1}"/>' * fanout
        nodes += "</node>"
    return f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_geometries><geometry id="g"><mesh>
<source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/>
<param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common>
</source><vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries><library_nodes>{nodes}</library_nodes>
<library_visual_scenes><visual_scene id="s"><node id="root"><instance_node url="#n{levels}"/>
</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url="#s"/></scene>
</COLLADA>""".encode("ascii")


def threemf_model(levels, fanout, triangle=True, padding=0):
    objects = ('<object id="1" type="model"><mesh><vertices><vertex x="0" y="0" z="0"/>'
               '<vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices><triangles>' +
               ('<triangle v1="0" v2="1" v3="2"/>' if triangle else "") +
               "</triangles></mesh></object>")
    for level in range(1, levels + 1):
        objects += (f'<object id="{level + 1}" type="model"><components>' +
                    f'<component objectid="{level}"/>' * fanout + "</components></object>")
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xmlns='
            '"http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources>' + objects +
            f'</resources><build><item objectid="{levels + 1}"/></build>')
    return head, padding, "</model>"


CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
    'package/2006/content-types"><Default Extension="rels" ContentType="application/'
    'vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType='
    '"application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>')
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.'
    'org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type='
    '"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>')


def write_zip_stream(archive, name, pieces):
    """An entry written from pieces (bytes), deflated as it goes: gigabytes without holding
    them."""
    info = zipfile.ZipInfo(name)
    info.compress_type = zipfile.ZIP_DEFLATED
    with archive.open(info, "w", force_zip64=True) as entry:
        for piece in pieces:
            entry.write(piece)


def zeros(total, piece=1 << 20):
    block = bytes(piece)
    for _ in range(total // piece):
        yield block


def write_threemf(path, model, extra=()):
    head, padding, tail = model
    with zipfile.ZipFile(path, "w", compresslevel=9) as archive:
        archive.writestr("[Content_Types].xml", CONTENT_TYPES)
        archive.writestr("_rels/.rels", ROOT_RELS)
        spaces = (b" " * (1 << 20) for _ in range(padding >> 20))
        write_zip_stream(archive, "3D/3dmodel.model",
                         _chain([head.encode("ascii")], spaces, [tail.encode("ascii")]))
        for name, pieces in extra:
            write_zip_stream(archive, name, pieces)


def _chain(*iterables):
    for iterable in iterables:
        yield from iterable


def jpeg_declaring(width, height):
    """A grayscale baseline JPEG whose header declares width x height and whose data is a few
    bytes: every block decodes from the zeros a decoder pads the data with."""
    def segment(marker, body):
        return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body
    dqt = segment(0xDB, b"\x00" + b"\x01" * 64)
    sof = segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    one_code = b"\x01" + b"\x00" * 15 + b"\x00"  # one code of length 1, for symbol 0
    dht = segment(0xC4, b"\x00" + one_code) + segment(0xC4, b"\x10" + one_code)
    sos = segment(0xDA, b"\x01\x01\x00\x00\x3F\x00")
    return b"\xFF\xD8" + dqt + sof + dht + sos + b"\x00" * 16 + b"\xFF\xD9"


def bmp_2x2(rgb):
    row = bytes([rgb[2], rgb[1], rgb[0]]) * 2 + b"\0\0"
    return b"BM" + struct.pack("<IIIIiiHHIIiiII", 54 + 16, 0, 54, 40, 2, 2, 1, 24, 0, 16, 2835,
                               2835, 0, 0) + row * 2


def textured_obj(folder, name, textures):
    """An OBJ of one triangle per texture, each under its own material naming it."""
    materials = "".join(f"newmtl m{i}\nKd 1 1 1\nmap_Kd {t}\n" for i, t in enumerate(textures))
    with open(os.path.join(folder, name + ".mtl"), "w") as f:
        f.write(materials)
    lines = [f"mtllib {name}.mtl", "vt 0.5 0.5"]
    for i in range(len(textures)):
        lines += [f"v {i} 0 0", f"v {i + 1} 0 0", f"v {i} 1 0", f"usemtl m{i}",
                  f"f {3 * i + 1}/1 {3 * i + 2}/1 {3 * i + 3}/1"]
    path = os.path.join(folder, name + ".obj")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def make_cases(folder):
    os.makedirs(folder, exist_ok=True)
    cases = []

    def write(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    nodes = "node instances (see --max-triangles)"
    refused_in_a_second = dict(seconds=30, memory_mb=1000)
    # Instancing, chosen by content whatever the name, in every format that instances.
    bomb = json.dumps(nested_gltf2(7, 10)).encode("ascii")
    cases += [Case(write("gltf-named.json", bomb), 1, nodes, **refused_in_a_second),
              Case(write("gltf-named.xyz", bomb), 1, nodes, **refused_in_a_second),
              Case(write("gltf1-nested.gltf", json.dumps(nested_gltf1(7, 10)).encode()), 1,
                   nodes, **refused_in_a_second),
              Case(write("gltf1-nested.glb", glb1(nested_gltf1(7, 10))), 1, nodes,
                   **refused_in_a_second),
              Case(write("gltf-empty-nodes.gltf",
                         json.dumps(nested_gltf2(7, 10, mesh=False)).encode()), 1, nodes,
                   **refused_in_a_second),
              Case(write("instance-nodes.dae", nested_collada(7, 10)), 1, "(see --max-triangles)",
                   **refused_in_a_second),
              Case(write("instance-nodes.xml", nested_collada(7, 10)), 1, "(see --max-triangles)",
                   **refused_in_a_second)]
    path = os.path.join(folder, "instance-nodes.zae")
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("manifest.xml", "<dae_root>./scene.dae</dae_root>")
        archive.writestr("scene.dae", nested_collada(7, 10))
    cases.append(Case(path, 1, nodes, **refused_in_a_second))
    for name, model, says in [("components.3mf", threemf_model(9, 10), "triangles"),
                              ("components-of-nothing.3mf", threemf_model(8, 10, False),
                               "object instances")]:
        path = os.path.join(folder, name)
        write_threemf(path, model)
        cases.append(Case(path, 1, says, **refused_in_a_second))
    # Lengths claimed beyond the bytes held.
    huge_buffer = nested_gltf2(0, 1)
    huge_buffer["buffers"][0]["byteLength"] = 4000000000
    sparse = nested_gltf2(0, 1)
    sparse["accessors"].append({"componentType": 5126, "type": "VEC3", "count": 100000000,
                                "sparse": {"count": 1,
                                           "indices": {"bufferView": 0, "componentType": 5125},
                                           "values": {"bufferView": 0, "byteOffset": 4}}})
    sparse["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 1
    cases += [Case(write("json-chunk-4gb.glb", glb2(nested_gltf2(0, 1), 0xFFFFFFF0)), 1,
                   "claims a JSON chunk of 4294967280 bytes", **refused_in_a_second),
              Case(write("buffer-4gb.gltf", json.dumps(huge_buffer).encode()), 1,
                   "claims buffer 0 of 4000000000 bytes", **refused_in_a_second),
              Case(write("sparse-1e8.gltf", json.dumps(sparse).encode()), 1,
                   "claims 100000000 elements in accessor 1 without data",
                   **refused_in_a_second)]
    # Element counts of 10^8 in headers of a few hundred bytes.
    ply = ("ply\nformat {}\nelement vertex 100000000\nproperty float x\nproperty float y\n"
           "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
           "end_header\n")
    cases += [Case(write("vertices-1e8-binary.ply",
                         ply.format("binary_little_endian 1.0").encode() + bytes(64)), 1,
                   "the PLY header claims 100000000 vertex elements", **refused_in_a_second),
              Case(write("vertices-1e8-text.ply",
                         ply.format("ascii 1.0").encode() + b"0 0 0\n3 0 0 0\n"), 1,
                   "the PLY header claims 100000000 vertex elements", **refused_in_a_second),
              Case(write("vertices-1e8.off", b"OFF\n100000000 1 0\n0 0 0\n"), 1,
                   "the OFF header claims 100000000 vertex elements", **refused_in_a_second)]
    # A package whose model inflates to 1 GiB (about 1 MB deflated), under the import memory a
    # thumbnail has; and one with an unused entry of 1 GiB, which is never inflated.
    path = os.path.join(folder, "model-1gib.3mf")
    write_threemf(path, threemf_model(1, 2, padding=1 << 30))
    cases.append(Case(path, 1, "the package's model inflates to more than 512 MiB",
                      args=["--import-memory", "2048"], **refused_in_a_second))
    path = os.path.join(folder, "unused-1gib.3mf")
    write_threemf(path, threemf_model(1, 2), extra=[("Metadata/unused.bin", zeros(1 << 30))])
    cases.append(Case(path, 0, None, seconds=60, memory_mb=1000))
    # Textures: one small JPEG declaring 8192 x 8192 under 24 names (decoded once), a file
    # of 3 GB (sparse on disk, refused by its size), a FIFO (refused at once, never waited
    # on), a link out of the folder, and one in a subfolder (read).
    textures = os.path.join(folder, "textures")
    os.makedirs(os.path.join(textures, "sub"), exist_ok=True)
    with open(os.path.join(textures, "big.jpg"), "wb") as f:
        f.write(jpeg_declaring(8192, 8192))
    names = ["big.jpg", "./big.jpg", "sub/../big.jpg", "sub//../big.jpg", "BIG.JPG"]
    for i in range(len(names), 24):
        os.link(os.path.join(textures, "big.jpg"), os.path.join(textures, f"big-{i}.jpg"))
        names.append(f"big-{i}.jpg")
    cases.append(Case(textured_obj(textures, "one-jpeg-24-names", names), 0, None,
                      seconds=60, memory_mb=1500))
    with open(os.path.join(textures, "huge.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.truncate(3 << 30)
    cases.append(Case(textured_obj(textures, "texture-3gb", ["huge.png"]), 0,
                      "the texture 'huge.png' cannot be used: the file is larger than 257 MiB",
                      seconds=30, memory_mb=1000))
    fifo = os.path.join(textures, "pipe.png")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    cases.append(Case(textured_obj(textures, "texture-fifo", ["pipe.png"]), 0,
                      "refused the reference 'pipe.png': not a regular file", seconds=30,
                      memory_mb=1000))
    link = os.path.join(textures, "outside.png")
    if not os.path.lexists(link):
        os.symlink("/etc/passwd", link)
    cases.append(Case(textured_obj(textures, "texture-link-out", ["outside.png"]), 0,
                      "refused the reference 'outside.png'", seconds=30, memory_mb=1000))
    os.makedirs(os.path.join(textures, "maps"), exist_ok=True)
    with open(os.path.join(textures, "maps", "red.bmp"), "wb") as f:
        f.write(bmp_2x2((255, 0, 0)))
    cases.append(Case(textured_obj(textures, "texture-in-subfolder", ["maps/red.bmp"]), 0, None,
                      seconds=30, memory_mb=1000))
    return cases
