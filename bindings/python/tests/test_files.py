"""render_file and load against mellarin-render itself: the same pixels as its PNGs, the same
triangle counts as its --stats, and its refusals in its own words."""

import io
import json
import re
import subprocess
import warnings

import numpy as np
import pytest
from PIL import Image

import mellarin
from mellarin import _arrays

MODELS_DIR = "/usr/share/assimp/models"
# Real models of the kinds users render: textured COLLADA and glTF, binary STL, PLY with the
# file's own normals, OBJ with materials.
MODELS = {
    "dae-textured": "Collada/duck.dae",
    "gltf-textured": "glTF2/BoxTextured-glTF/BoxTextured.gltf",
    "stl-binary": "STL/Spider_binary.stl",
    "ply-normals": "PLY/Wuson.ply",
    "obj-materials": "OBJ/spider.obj",
}

# The same picture asked for in Python and on the command line.
PICTURES = {
    "defaults-small": (dict(size=72), ["-s", "72"]),
    "thumbnail": (dict(size=(60, 40), thumbnail=True), ["--thumbnail", "-s", "60x40"]),
    "transparent-front": (dict(size=(64, 48), view="front", transparent=True, ssaa=1),
                          ["-s", "64x48", "--view", "front", "--transparent", "--ssaa", "1"]),
    "every-look-option": (
        dict(size=(56, 40), view=(30, 15), fov=35, light=(1, 2, 0.5), color="#c04020",
             background=(0.1, 0.2, 0.3), ambient=0.3, fill=0.1, diffuse=0.7, shadows=False,
             ssaa=3, normals="flat", crease=20, up_axis="x"),
        ["-s", "56x40", "--view", "30,15", "--fov", "35", "--light", "1,2,0.5", "--color",
         "#c04020", "--background", "0.1,0.2,0.3", "--ambient", "0.3", "--fill", "0.1",
         "--diffuse", "0.7", "--no-shadows", "--ssaa", "3", "--normals", "flat", "--crease",
         "20", "--up-axis", "x"]),
    "views-grid": (dict(size=(64, 48), views=["front", "right", "top", "iso"]),
                   ["-s", "64x48", "--views", "front,right,top,iso"]),
    "own-camera": (dict(size=48, eye=(0, 0.5, 3), target=(0, 0.1, 0), up=(0, 1, 0.1)),
                   ["-s", "48", "--eye", "0,0.5,3", "--target", "0,0.1,0", "--up", "0,1,0.1"]),
}


@pytest.fixture(scope="module")
def program():
    try:
        return mellarin.program_path()
    except mellarin.ProgramNotFoundError as error:
        pytest.skip(str(error))


def model(key):
    return f"{MODELS_DIR}/{MODELS[key]}"


def program_png(program, tmp_path, cli, path):
    """The picture the program writes, decoded by PIL."""
    if "--thumbnail" in cli:
        out = tmp_path / "thumb.png"
        args = [*cli, path, str(out)]
    else:
        out = tmp_path / "picture.png"
        args = [*cli, path, "-o", str(out)]
    done = subprocess.run([program, *args], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    with Image.open(out) as picture:
        return np.asarray(picture)


@pytest.mark.parametrize("picture", PICTURES)
@pytest.mark.parametrize("key", MODELS)
def test_pixels_are_the_programs(program, tmp_path, key, picture):
    kwargs, cli = PICTURES[picture]
    expected = program_png(program, tmp_path, cli, model(key))
    image, stats = mellarin.render_file(model(key), **kwargs)
    assert image.dtype == np.uint8 and image.shape == expected.shape
    assert image.shape[2] == (4 if kwargs.get("thumbnail") or kwargs.get("transparent") else 3)
    assert np.array_equal(image, expected)
    assert (stats.width, stats.height) == (image.shape[1], image.shape[0])
    assert stats.hit_pixels > 0 and stats.triangles > 0


def stats_triangles(program, path, *cli):
    # At the program's default size, which load() prepares for too: textured triangles are
    # split for the picture's size, so the count depends on it.
    done = subprocess.run([program, "--stats", *cli, path, "-o", "-"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return int(re.search(r": (\d+) triangles", done.stderr).group(1))


@pytest.mark.parametrize("key", MODELS)
def test_load_gives_the_prepared_mesh(program, key):
    # Textured triangles are split for their detail at the picture's size: the same size.
    mesh = mellarin.load(model(key), size=64)
    assert mesh.triangle_count == stats_triangles(program, model(key), "-s", "64")
    vertices = mesh.vertex_count
    for name in ("positions", "normals", "colors"):
        values = getattr(mesh, name)
        assert values.dtype == np.float32 and values.shape == (vertices, 3), name
        assert np.isfinite(values).all(), name
    assert mesh.indices.dtype == np.uint32 and mesh.indices.shape == (mesh.triangle_count, 3)
    assert mesh.indices.max() < vertices
    assert mesh.has_color.shape == (vertices,)
    # Normalised: centred on the bounding box, the farthest vertex at radius 1.
    low, high = mesh.positions.min(axis=0), mesh.positions.max(axis=0)
    assert np.allclose((low + high) / 2, 0, atol=1e-5)
    assert np.linalg.norm(mesh.positions, axis=1).max() == pytest.approx(1, abs=1e-5)
    lengths = np.linalg.norm(mesh.normals, axis=1)
    assert np.allclose(lengths, 1, atol=1e-3)
    assert mesh.up_axis in ("+x", "-x", "+y", "-y", "+z", "-z")
    # Changed and rendered by the library.
    mesh.colors[:] = (0.9, 0.1, 0.1)
    camera = mellarin.fit_camera(mesh.positions, mesh.indices, size=(40, 40))
    image, stats = mellarin.render(mesh.positions, mesh.indices, normals=mesh.normals,
                                   colors=mesh.colors, size=(40, 40), **camera)
    assert stats.hit_pixels > 0


def test_load_options_reach_the_program(program):
    stl = model("stl-binary")
    auto = mellarin.load(stl)
    assert auto.up_axis == "+z"  # the printing formats' convention
    assert not auto.has_color.any()
    turned = mellarin.load(stl, up_axis="-x", normals="flat", color=(0.25, 0.5, 1.0))
    assert turned.up_axis == "-x"
    assert np.array_equal(turned.colors, np.tile(np.float32([0.25, 0.5, 1.0]), (len(turned.colors), 1)))
    # Flat: the three corners of every triangle with an area share its normal.
    p = turned.positions[turned.indices]
    solid = np.linalg.norm(np.cross(p[:, 1] - p[:, 0], p[:, 2] - p[:, 0]), axis=1) > 0
    corners = turned.normals[turned.indices][solid]
    assert solid.sum() > 0.9 * turned.triangle_count
    assert np.array_equal(corners[:, 0], corners[:, 1])
    assert np.array_equal(corners[:, 0], corners[:, 2])
    assert not np.array_equal(*(m.normals[m.indices][:, 0] for m in (auto, turned)))
    assert stats_triangles(program, stl, "--normals", "flat") == turned.triangle_count
    textured = mellarin.load(model("dae-textured"))
    assert textured.has_color.all()  # the texture sampled at the vertices
    # Its triangles are split for the picture's detail, so a smaller picture needs fewer.
    assert mellarin.load(model("dae-textured"), size=64).triangle_count < textured.triangle_count


def test_without_numpy_the_same_bytes(monkeypatch):
    path = model("obj-materials")
    image, _ = mellarin.render_file(path, size=40)
    mesh = mellarin.load(path)
    monkeypatch.setattr(_arrays, "np", None)
    plain, stats = mellarin.render_file(path, size=40)
    assert isinstance(plain, bytearray) and bytes(plain) == image.tobytes()
    plain_mesh = mellarin.load(path)
    assert plain_mesh.positions.tobytes() == mesh.positions.tobytes()
    assert plain_mesh.indices.tobytes() == mesh.indices.tobytes()
    assert plain_mesh.vertex_count == mesh.vertex_count


# Values the program refuses, in Python and on its command line: the same words, with the
# option named as Python names it.
REFUSED = {
    "size": (dict(size=0), ["-s", "0"]),
    "ssaa": (dict(ssaa=9), ["--ssaa", "9"]),
    "view": (dict(view="sideways"), ["--view", "sideways"]),
    "normals": (dict(normals="bumpy"), ["--normals", "bumpy"]),
    "up_axis": (dict(up_axis="w"), ["--up-axis", "w"]),
    "colour": (dict(color=(2, 0, 0)), ["--color", "2.0,0.0,0.0"]),
    "fov": (dict(fov=180), ["--fov", "180.0"]),
    "import_memory": (dict(import_memory=1), ["--import-memory", "1"]),
}


@pytest.mark.parametrize("case", REFUSED)
def test_refused_options_in_the_programs_words(program, case):
    kwargs, cli = REFUSED[case]
    done = subprocess.run([program, *cli, model("stl-binary"), "-o", "-"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 2
    words = re.sub(r"^mellarin-render: --?[a-z-]+: | \(see --help\)$", "", done.stderr.strip())
    with pytest.raises(ValueError) as raised:
        mellarin.render_file(model("stl-binary"), **kwargs)
    message = str(raised.value)
    name = next(iter(kwargs))
    assert message == f"{name}: {words}"
    assert not isinstance(raised.value, mellarin.ModelError)


@pytest.mark.parametrize("kwargs, error", [
    (dict(ambient="0.5"), TypeError),
    (dict(ambient=10**400), ValueError),
    (dict(ambient=float("nan")), ValueError),
    (dict(size=1.5), TypeError),
    (dict(size="64"), TypeError),
    (dict(eye=(0, 1)), ValueError),
    (dict(ssaa=True), TypeError),
])
def test_wrong_types_and_values_refused_before_the_program_runs(kwargs, error):
    with pytest.raises(error) as raised:
        mellarin.render_file(model("stl-binary"), **kwargs)
    assert str(raised.value).startswith(next(iter(kwargs)) + ":")


def test_file_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        mellarin.render_file(tmp_path / "missing.stl")
    with pytest.raises(FileNotFoundError):
        mellarin.load(tmp_path / "missing.obj")
    garbage = tmp_path / "garbage.obj"
    garbage.write_bytes(b"\x00\x01 not a model\n")
    broken = {
        "unreadable": (garbage, {}, None),
        "budget": (model("ply-normals"), dict(max_triangles=10), "max_triangles"),
        "deadline": (model("ply-normals"), dict(deadline=0.001), "deadline"),
        "empty picture": (model("stl-binary"), dict(eye=(0, 0, -50), target=(0, 0, -60)),
                          "allow_empty=True"),
    }
    for case, (path, kwargs, words) in broken.items():
        for call in (mellarin.render_file, mellarin.load):
            if call is mellarin.load and "eye" in kwargs:
                continue
            with pytest.raises(mellarin.ModelError) as raised:
                call(path, **kwargs)
            message = str(raised.value)
            assert message.startswith(f"{path}: "), (case, message)
            assert raised.value.reason and "mellarin-render" not in message, (case, message)
            assert "--" not in message, (case, message)
            if words:
                assert words in message, (case, message)


def test_allow_empty_gives_the_empty_picture():
    image, stats = mellarin.render_file(model("stl-binary"), size=24, eye=(0, 0, -50),
                                        target=(0, 0, -60), allow_empty=True)
    assert stats.hit_pixels == 0
    assert (image == 255).all()  # the program's white background


def test_file_names_that_look_like_options(tmp_path, monkeypatch):
    named = tmp_path / "-s.stl"
    named.write_bytes(open(model("stl-binary"), "rb").read())
    monkeypatch.chdir(tmp_path)
    image, _ = mellarin.render_file("-s.stl", size=20)
    reference, _ = mellarin.render_file(model("stl-binary"), size=20)
    assert np.array_equal(image, reference)


def test_raw_and_mesh_go_to_standard_output_and_names_lists_a_batch(program, tmp_path):
    for format_name in ("raw", "mesh"):
        done = subprocess.run([program, "--format", format_name, model("stl-binary"), "-o",
                               str(tmp_path / "x.png")], capture_output=True, text=True)
        assert done.returncode == 2 and "standard output" in done.stderr
        assert not (tmp_path / "x.png").exists()
    # names is for batches, and renders nothing, not even the output folder.
    done = subprocess.run([program, "--format", "names", model("stl-binary"), "-o",
                           str(tmp_path / "x.png")], capture_output=True, text=True)
    assert done.returncode == 2 and "batch" in done.stderr
    done = subprocess.run([program, "--format", "names", model("stl-binary"), model("ply-normals"),
                           "--out-dir", str(tmp_path / "out")], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert [json.loads(line)["output"] for line in done.stdout.splitlines()] == [
        str(tmp_path / "out" / "STL_Spider_binary.stl.png"),
        str(tmp_path / "out" / "PLY_Wuson.ply.png")]
    assert not (tmp_path / "out").exists()


def test_array_render_warns_on_non_finite_positions():
    triangle = [(-1.0, -1.0, 0.0), (1.0, -1.0, 0.0), (0.0, 1.0, 0.0)]
    camera = dict(size=(8, 8), eye=(0, 0, 3), target=(0, 0, 0))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        mellarin.render(triangle, [0, 1, 2], **camera)
    for bad in (float("nan"), float("inf")):
        with pytest.warns(RuntimeWarning, match="NaN or infinity"):
            image, stats = mellarin.render(triangle + [(bad, 0.0, 0.0)], [0, 1, 2, 0, 1, 3],
                                           **camera)
        assert stats.width == 8  # rendered, not refused
    with pytest.raises(ValueError, match="ambient"):
        mellarin.render(triangle, [0, 1, 2], ambient=10**400, **camera)


def test_messages_name_no_internals():
    with pytest.raises(TypeError) as raised:
        mellarin.render([(0, 0, 0)] * 3, [0, 1, 2])
    assert str(raised.value).startswith("render() missing")
    with pytest.raises(TypeError) as raised:
        mellarin.render_file(model("stl-binary"), colour="red")
    assert str(raised.value).startswith("render_file() got an unexpected keyword")


def test_allow_read_reaches_the_import(program, tmp_path):
    """A model that refers to a material in another folder: refused unless that folder is
    allowed, as in the program."""
    (tmp_path / "lib").mkdir()
    (tmp_path / "models").mkdir()
    (tmp_path / "lib" / "red.mtl").write_text("newmtl red\nKd 0.9 0.1 0.1\n")
    model = tmp_path / "models" / "t.obj"
    model.write_text("mtllib ../lib/red.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n")
    refused, stats = mellarin.render_file(model, size=24)
    assert any("refused" in warning for warning in stats.warnings)
    allowed, stats = mellarin.render_file(model, size=24, allow_read=[tmp_path / "lib"])
    assert not stats.warnings
    # The folder after the model: the option takes every name that follows it.
    done = subprocess.run([program, "-s", "24", str(model), "-o", str(tmp_path / "p.png"),
                           "--allow-read", str(tmp_path / "lib")], capture_output=True, text=True)
    assert done.returncode == 0 and not done.stderr, done.stderr
    with Image.open(tmp_path / "p.png") as picture:
        expected = np.asarray(picture)
    assert np.array_equal(allowed, expected) and not np.array_equal(allowed, refused)
    assert mellarin.load(model, allow_read=str(tmp_path / "lib")).has_color.all()
    assert not mellarin.load(model).has_color.any()
