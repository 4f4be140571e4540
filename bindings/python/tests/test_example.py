"""The STL example runs end to end, and the README's snippet works as printed."""

import re
import runpy
import struct
import types
import zlib

import pytest

import mellarin
from conftest import PACKAGE_ROOT, run_python

EXAMPLES = PACKAGE_ROOT / "examples"
README = PACKAGE_ROOT.parent.parent / "README.md"

# A tetrahedron with outward winding; the slanted face's normal is (1, 1, 1).
TETRAHEDRON = [
    ((0, 0, 0), (0, 1, 0), (1, 0, 0)),
    ((0, 0, 0), (1, 0, 0), (0, 0, 1)),
    ((0, 0, 0), (0, 0, 1), (0, 1, 0)),
    ((1, 0, 0), (0, 1, 0), (0, 0, 1)),
]
NORMALS = [(0, 0, -1), (0, -1, 0), (-1, 0, 0), (1, 1, 1)]


def write_binary_stl(path, triangles):
    with open(path, "wb") as f:
        # A header starting with "solid" must not make the reader take it for ASCII.
        f.write(b"solid but binary".ljust(80, b" ") + struct.pack("<I", len(triangles)))
        for corners in triangles:
            f.write(struct.pack("<12fH", 0, 0, 0, *[c for v in corners for c in v], 0))


def write_ascii_stl(path, triangles):
    lines = ["solid tetra"]
    for corners in triangles:
        lines += ["  facet normal 0 0 0", "    outer loop"]
        lines += [f"      vertex {x:.1f} {y:e} {z}" for x, y, z in corners]
        lines += ["    endloop", "  endfacet"]
    path.write_text("\n".join(lines + ["endsolid tetra", ""]))


def read_png(path):
    """Decodes the example's PNGs (8-bit RGBA, filter 0), checking every chunk's CRC."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        assert crc == zlib.crc32(kind + body)
        chunks.append((kind, body))
        pos += 12 + length
    assert [k for k, _ in chunks][0] == b"IHDR" and chunks[-1] == (b"IEND", b"")
    width, height, depth, colour, *_ = struct.unpack(">2I5B", chunks[0][1])
    assert (depth, colour) == (8, 6)
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = 4 * width + 1
    assert len(raw) == stride * height and all(raw[y * stride] == 0 for y in range(height))
    return width, height, b"".join(raw[y * stride + 1:(y + 1) * stride] for y in range(height))


@pytest.fixture(scope="module")
def example():
    """The example's functions, loaded without running its main()."""
    return types.SimpleNamespace(**runpy.run_path(str(EXAMPLES / "render_stl.py")))


@pytest.mark.parametrize("writer", [write_binary_stl, write_ascii_stl])
def test_stl_reader(writer, example, tmp_path):
    path = tmp_path / "tetra.stl"
    writer(path, TETRAHEDRON)
    positions, normals = example.load_stl(path)
    assert positions == [float(c) for corners in TETRAHEDRON for v in corners for c in v]
    assert normals == [float(c) for n in NORMALS for _ in range(3) for c in n]


def test_stl_reader_turns_z_up_models(example, tmp_path):
    write_binary_stl(tmp_path / "tetra.stl", TETRAHEDRON)
    positions, normals = example.load_stl(tmp_path / "tetra.stl", z_up=True)
    turned = [(x, z, -y) for corners in TETRAHEDRON for x, y, z in corners]
    assert positions == [float(c) for v in turned for c in v]
    assert normals[-3:] == [1.0, 1.0, -1.0]  # the slanted face's (1, 1, 1), turned


def test_png_writer_round_trip(example, tmp_path):
    pixels = bytes(range(256)) * 3  # 3 x 64 pixels
    example.write_png(tmp_path / "p.png", 3, 64, pixels)
    assert read_png(tmp_path / "p.png") == (3, 64, pixels)


def _run_example(tmp_path, stl, png, *options):
    done = run_python([str(EXAMPLES / "render_stl.py"), str(stl), str(png), "--size", "48x36",
                       "--view", "iso", *options], cwd=tmp_path, PYTHONPATH=str(PACKAGE_ROOT))
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_example_renders_a_png(tmp_path):
    write_binary_stl(tmp_path / "b.stl", TETRAHEDRON)
    write_ascii_stl(tmp_path / "a.stl", TETRAHEDRON)
    out = _run_example(tmp_path, tmp_path / "b.stl", tmp_path / "b.png")
    _run_example(tmp_path, tmp_path / "a.stl", tmp_path / "a.png")
    width, height, rgba = read_png(tmp_path / "b.png")
    assert (width, height) == (48, 36)
    assert read_png(tmp_path / "a.png") == (width, height, rgba)
    hits = int(re.search(r"(\d+) pixels show the mesh", out).group(1))
    white = bytes([255, 255, 255, 255])
    mesh_pixels = sum(rgba[i:i + 4] != white for i in range(0, len(rgba), 4))
    assert mesh_pixels == hits > 48 * 36 // 20
    # The fitted camera keeps the whole tetrahedron inside the picture.
    assert rgba[:4 * width] == white * width and rgba[-4 * width:] == white * width
    # Taken as y-up, the same model is seen from elsewhere.
    _run_example(tmp_path, tmp_path / "b.stl", tmp_path / "y.png", "--up", "y")
    assert read_png(tmp_path / "y.png")[2] != rgba


def _readme_snippet():
    text = README.read_text()
    section = text[text.index("<!-- section: python -->"):text.index("<!-- end: python -->")]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    return next(b for b in blocks if "load_stl" in b)


def test_readme_snippet_runs(tmp_path):
    write_binary_stl(tmp_path / "model.stl", TETRAHEDRON)
    snippet = _readme_snippet().replace("(320, 240)", "(40, 30)")  # keep the test quick
    (tmp_path / "snippet.py").write_text(snippet)
    (tmp_path / "out").mkdir()  # the README's scratch folder for pictures
    done = run_python([str(tmp_path / "snippet.py")], cwd=tmp_path,
                      PYTHONPATH=f"{PACKAGE_ROOT}:{EXAMPLES}")
    assert done.returncode == 0, done.stderr
    width, height, rgba = read_png(tmp_path / "out" / "model.png")
    assert (width, height) == (40, 30)
    assert len(set(rgba[i:i + 4] for i in range(0, len(rgba), 4))) > 1


MODELS = "/usr/share/assimp/models"


def test_file_example_writes_the_programs_pictures(tmp_path):
    """render_files.py writes PNGs whose pixels are the program's, and goes on past a bad file."""
    from PIL import Image
    models = [f"{MODELS}/OBJ/spider.obj", f"{MODELS}/glTF2/BoxTextured-glTF/BoxTextured.gltf"]
    bad = tmp_path / "bad.stl"
    bad.write_bytes(b"solid nothing\nendsolid\n")
    for thumbnail in ([], ["--thumbnail"]):
        out = tmp_path / ("thumbs" if thumbnail else "pictures")
        done = run_python([str(EXAMPLES / "render_files.py"), str(out), *models, str(bad),
                           "--size", "40", *thumbnail], cwd=tmp_path,
                          PYTHONPATH=str(PACKAGE_ROOT))
        assert done.returncode == 1 and "bad.stl" in done.stderr, done.stderr
        for model in models:
            with Image.open(out / (model.rsplit("/", 1)[1] + ".png")) as png:
                written = png.tobytes()
            image, _ = mellarin.render_file(model, size=40, thumbnail=bool(thumbnail))
            assert written == image.tobytes()


def test_readme_file_snippet_runs(tmp_path):
    text = README.read_text()
    section = text[text.index("<!-- section: python -->"):text.index("<!-- end: python -->")]
    snippet = next(b for b in re.findall(r"```python\n(.*?)```", section, re.S)
                   if "render_file" in b)
    for name, model in (("model.stl", "STL/Spider_binary.stl"),
                        ("model.glb", "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"),
                        ("model.obj", "OBJ/spider.obj")):
        assert f'"{name}"' in snippet
        snippet = snippet.replace(f'"{name}"', repr(f"{MODELS}/{model}"))
    snippet += ("\nassert image.shape == (240, 320, 4) and stats.hit_pixels > 0\n"
                "assert thumb.shape == (128, 128, 4)\n")
    (tmp_path / "snippet.py").write_text(snippet)
    done = run_python([str(tmp_path / "snippet.py")], cwd=tmp_path, PYTHONPATH=str(PACKAGE_ROOT))
    assert done.returncode == 0, done.stderr
