"""Every form of input users can pass: accepted forms give the same bytes, the rest a clear error."""

import array
import ctypes

import numpy as np
import pytest

import mellarin
from mellarin import _arrays
from mellarin._render import make_render
from conftest import PACKAGE_ROOT, run_python

POSITIONS = [(-1.0, -1.0, 0.0), (2.0, -1.0, 0.0), (0.0, 1.0, 0.0), (1.0, 2.0, -1.0)]
INDICES = [(0, 1, 2), (1, 3, 2)]
NORMALS = [(0.0, 0.0, 1.0), (0.0, 1.0, 1.0), (1.0, 0.0, 1.0), (0.0, 0.0, 2.0)]
COLORS = [(1.0, 0.5, 0.0), (0.0, 1.0, 0.5), (0.5, 0.0, 1.0), (1.0, 1.0, 1.0)]
CAMERA = dict(size=(24, 20), eye=(0.5, 0.5, 4.0), target=(0.5, 0.5, 0.0))


def _render(positions=POSITIONS, indices=INDICES, **kwargs):
    image, stats = mellarin.render(positions, indices, **{**CAMERA, **kwargs})
    return bytes(image), stats


@pytest.fixture(scope="module")
def reference():
    return _render(
        np.array(POSITIONS, np.float32), np.array(INDICES, np.uint32),
        normals=np.array(NORMALS, np.float32), colors=np.array(COLORS, np.float32),
    )


def _numpy_forms(rows):
    """The same (N, 3) data as numpy arrays of many dtypes, orders and memory layouts."""
    a = np.array(rows, np.float64)
    wide = np.zeros((len(rows), 6))
    wide[:, ::2] = a
    doubled = np.repeat(a, 2, axis=0)
    return {
        "float64": a,
        "float32 flat": a.astype(np.float32).ravel(),
        "float16": a.astype(np.float16),
        "longdouble": a.astype(np.longdouble),
        "big-endian float32": a.astype(">f4"),
        "fortran order": np.asfortranarray(a),
        "column stride": wide[:, ::2],
        "row stride": doubled[::2],
        "transposed view": np.ascontiguousarray(a.T).T,
        "read-only": np.frombuffer(a.astype(np.float32).tobytes(), np.float32).reshape(-1, 3),
    }


def _plain_forms(rows):
    """The same data without numpy: sequences and buffer-protocol objects."""
    flat = [x for row in rows for x in row]
    c_rows = ((ctypes.c_float * 3) * len(rows))(*[(ctypes.c_float * 3)(*row) for row in rows])
    return {
        "nested lists": [list(row) for row in rows],
        "tuple of tuples": tuple(tuple(row) for row in rows),
        "flat list": flat,
        "array d": array.array("d", flat),
        "array f": array.array("f", flat),
        "memoryview": memoryview(array.array("f", flat)),
        "strided memoryview": memoryview(array.array("d", [x for x in flat for _ in (0, 1)]))[::2],
        "ctypes rows": c_rows,
        "bytearray-backed": memoryview(bytearray(array.array("f", flat).tobytes())).cast("f"),
    }


INT_POSITIONS = [(0, 0, 0), (3, 0, 0), (1, 2, 0), (2, 3, 1)]


@pytest.mark.parametrize("form", sorted(_plain_forms(POSITIONS)))
def test_plain_position_forms(form, backend, reference):
    assert _render(_plain_forms(POSITIONS)[form], normals=NORMALS, colors=COLORS) == reference


NUMPY_ONLY = ("float16", "longdouble", "big-endian float32")  # formats memoryview cannot read


@pytest.mark.parametrize("form", sorted(set(_numpy_forms(POSITIONS)) - set(NUMPY_ONLY)))
def test_numpy_position_forms(form, backend, reference):
    value = _numpy_forms(POSITIONS)[form]
    assert _render(value, normals=NORMALS, colors=COLORS) == reference


@pytest.mark.parametrize("form", NUMPY_ONLY)
def test_numpy_only_position_forms(form, reference):
    value = _numpy_forms(POSITIONS)[form]
    assert _render(value, normals=NORMALS, colors=COLORS) == reference


def test_numpy_only_forms_without_numpy_fail_clearly(monkeypatch):
    monkeypatch.setattr(_arrays, "np", None)
    for form in NUMPY_ONLY:
        with pytest.raises(TypeError, match="buffer format"):
            _render(_numpy_forms(POSITIONS)[form])


@pytest.mark.parametrize("dtype", ["int8", "int16", "int32", "int64", "uint8", "uint64"])
def test_integer_positions(dtype, backend):
    as_float = _render(np.array(INT_POSITIONS, np.float32))
    assert as_float[1].hit_pixels > 0
    assert _render(np.array(INT_POSITIONS, dtype)) == as_float
    assert _render(INT_POSITIONS) == as_float


@pytest.mark.parametrize("attribute", ["normals", "colors"])
def test_attribute_forms(attribute, backend, reference):
    rows = NORMALS if attribute == "normals" else COLORS
    other = {"colors": COLORS} if attribute == "normals" else {"normals": NORMALS}
    for value in list(_plain_forms(rows).values()) + [np.array(rows)[::1], np.array(rows).T.T]:
        assert _render(**{attribute: value}, **other) == reference


INDEX_FORMS = {
    "nested": [list(t) for t in INDICES],
    "flat": [i for t in INDICES for i in t],
    "int64": np.array(INDICES, np.int64),
    "int8": np.array(INDICES, np.int8),
    "uint16 flat": np.array(INDICES, np.uint16).ravel(),
    "uint64": np.array(INDICES, np.uint64),
    "whole floats": np.array(INDICES, np.float64),
    "float list": [[float(i) for i in t] for t in INDICES],
    "strided": np.repeat(np.array(INDICES, np.int32), 2, axis=0)[::2],
    "array I": array.array("I", [i for t in INDICES for i in t]),
    "array q": array.array("q", [i for t in INDICES for i in t]),
}


@pytest.mark.parametrize("form", sorted(INDEX_FORMS))
def test_index_forms(form, backend, reference):
    assert _render(indices=INDEX_FORMS[form], normals=NORMALS, colors=COLORS) == reference


def test_triangle_soup_without_indices(backend):
    soup = [POSITIONS[i] for t in INDICES for i in t]
    assert _render(soup, None) == _render(soup, list(range(6)))


def test_empty_normals_and_colours_mean_none(backend):
    absent = _render(normals=None, colors=None)
    for empty in ([], np.zeros((0, 3)), array.array("f")):
        assert _render(normals=empty, colors=empty) == absent


BAD_ARRAYS = [
    # (description, positions, indices, exception, words in the message)
    ("complex", np.array(POSITIONS, complex), INDICES, TypeError, "positions"),
    ("strings", [("a", "b", "c")] * 3, INDICES, TypeError, "positions"),
    ("a string", "1 2 3 4 5 6 7 8 9", INDICES, TypeError, "positions"),
    ("bytes", b"\0" * 36, INDICES, TypeError, "positions"),
    ("None inside", [(0, 0, None)] * 3, INDICES, TypeError, "positions"),
    ("booleans", [(True, False, True)] * 3, [0, 1, 2], TypeError, "positions"),
    ("objects", [object()] * 9, [0, 1, 2], TypeError, "positions"),
    ("scalar", 5.0, INDICES, ValueError, "shape"),
    ("rows of two", [(0, 0), (1, 0), (0, 1)], [0, 1, 2], ValueError, "shape"),
    ("rows of four", [(0, 0, 0, 0)] * 3, [0, 1, 2], ValueError, "shape"),
    ("ragged rows", [(0, 0, 0), (1, 0), (0, 1, 0)], [0, 1, 2], ValueError, "positions"),
    ("flat length 10", list(range(10)), [0, 1, 2], ValueError, "multiple of 3"),
    ("three dimensions", np.zeros((3, 3, 3)), [0, 1, 2], ValueError, "shape"),
    ("empty", [], [0, 1, 2], ValueError, "3 vertices"),
    ("two vertices", [(0, 0, 0), (1, 0, 0)], [0, 1, 1], ValueError, "3 vertices"),
    ("negative index", POSITIONS, [0, 1, -1], ValueError, "0..4294967295"),
    ("index 2**32", POSITIONS, [0, 1, 2**32], ValueError, "0..4294967295"),
    ("fractional index", POSITIONS, [0, 1, 1.5], ValueError, "whole numbers"),
    ("NaN index", POSITIONS, [0, 1, float("nan")], ValueError, "whole numbers"),
    ("infinite index", POSITIONS, [0, 1, float("inf")], ValueError, "whole numbers"),
    ("complex indices", POSITIONS, np.array([0, 1, 2], complex), TypeError, "indices"),
    ("string indices", POSITIONS, ["0", "1", "2"], TypeError, "indices"),
    ("empty indices", POSITIONS, [], ValueError, "at least one triangle"),
    ("index count 4", POSITIONS, [0, 1, 2, 3], ValueError, "multiple of 3"),
    ("index rows of 2", POSITIONS, [(0, 1), (2, 3)], ValueError, "shape"),
    ("soup of 4 vertices", POSITIONS, None, ValueError, "every three vertices"),
]


@pytest.mark.parametrize("case", BAD_ARRAYS, ids=[c[0] for c in BAD_ARRAYS])
def test_bad_mesh_arrays(case, backend):
    _, positions, indices, error, words = case
    with pytest.raises(error, match=words):
        _render(positions, indices)


@pytest.mark.parametrize("attribute", ["normals", "colors"])
@pytest.mark.parametrize("value, error", [
    ([(0, 0)] * 4, ValueError), ([0, 1, 2, 3], ValueError), ([("x", "y", "z")] * 4, TypeError),
    (np.array([1j] * 12), TypeError),
])
def test_bad_attribute_arrays(attribute, value, error, backend):
    with pytest.raises(error, match=attribute):
        _render(**{attribute: value})


def test_attributes_may_cover_fewer_or_more_vertices(backend):
    few = _render(normals=NORMALS[:1], colors=COLORS[:2])
    spelled = _render(normals=NORMALS[:1] + [(0, 0, 1)] * 3,
                      colors=COLORS[:2] + [(0.8, 0.8, 0.8)] * 2)
    assert few == spelled
    assert _render(normals=NORMALS + [(9, 9, 9)], colors=COLORS + [(0, 0, 0)]) == _render(
        normals=NORMALS, colors=COLORS)


def test_non_finite_values_reach_the_library(backend):
    # NaN and infinities are data the library defines; the binding passes them on unchanged.
    view = dict(size=(8, 6), eye=(0, 0, 3), target=(0, 0, 0))
    big = [(-9, -9, 0), (9, -9, 0), (0, 9, 0)]  # covers the whole view
    image, stats = mellarin.render(big, [0, 1, 2], colors=[(float("inf"), -1e39, 1e39)] * 3,
                                   **view)
    # A colour component of +inf (or beyond float range) saturates at 255, -inf at 0.
    assert set(bytes(image)[i:i + 4] for i in range(0, 8 * 6 * 4, 4)) == {bytes([255, 0, 255, 255])}
    # A NaN corner makes every ray report a hit (rendered, with a warning saying so).
    with pytest.warns(RuntimeWarning, match="NaN or infinity"):
        _, stats = mellarin.render([(0, 0, float("nan"))] + big[1:], [0, 1, 2], **view)
    assert stats.hit_pixels == 8 * 6


HUGE = 2**31 // 3 + 1  # rows whose float count passes the int32 the library takes


@pytest.mark.parametrize("what", ["positions", "indices", "normals", "colors"])
def test_arrays_too_long_for_the_library(what):
    # Broadcast views: the element count is huge, the memory behind it is one value.
    big = np.broadcast_to(np.float32(0), (HUGE, 3))
    args = {"positions": POSITIONS, "indices": INDICES}
    kwargs = {}
    if what in args:
        args[what] = big if what == "positions" else np.broadcast_to(np.uint32(0), (HUGE, 3))
    else:
        kwargs[what] = big
    with pytest.raises(ValueError, match="more than the library can take"):
        _render(args["positions"], args["indices"], **kwargs)


@pytest.mark.parametrize("size, error", [
    ((0, 10), ValueError), ((10, -1), ValueError), ((2**16, 2**15), ValueError),
    ((1, 2**31), ValueError), ((2**64, 1), ValueError), ((23171, 23171), ValueError),
    ((10.0, 10), TypeError), (("10", 10), TypeError), ((True, 10), TypeError),
    ((10,), ValueError), ((1, 2, 3), ValueError), (10, ValueError), (None, ValueError),
])
def test_bad_sizes(size, error):
    with pytest.raises(error, match="size"):
        _render(size=size)


def test_largest_size_is_checked_without_rendering():
    assert _arrays.image_size((16384, 32767)) == (16384, 32767)  # 2**31 - 2**16 bytes
    with pytest.raises(ValueError):
        _arrays.image_size((16384, 32768))  # exactly 2**31 bytes


def test_numpy_integer_sizes():
    a, _ = _render(size=(np.int64(24), np.uint16(20)))
    assert a == _render()[0]


BAD_PARAMETERS = [
    ("eye", (0, 0), ValueError), ("eye", (0, 0, 1, 1), ValueError), ("eye", "abc", TypeError),
    ("eye", None, TypeError), ("eye", ("0", 0, 1), TypeError), ("target", 3.0, TypeError),
    ("up", [0, 1], ValueError), ("light", (1, 2, "3"), TypeError),
    ("base_color", np.array(["a", "b", "c"]), TypeError), ("background", (1, 1), ValueError),
    ("fov", "45", TypeError), ("fov", None, TypeError), ("ambient", [0.2], TypeError),
    ("diffuse", 1j, TypeError), ("eye", (True, 0, 3), TypeError),
]


@pytest.mark.parametrize("name, value, error", BAD_PARAMETERS)
def test_bad_parameters(name, value, error, backend):
    with pytest.raises(error, match=name):
        _render(**{name: value})


def test_parameter_forms(backend):
    base = _render()
    assert _render(eye=np.array([0.5, 0.5, 4.0]), target=[np.float32(0.5), 0.5, 0]) == base
    assert _render(eye=array.array("d", [0.5, 0.5, 4.0])) == base
    assert _render(fov=np.float64(45), ambient=np.float32(0.2), shadows=np.bool_(False)) == base


def test_keywords_are_keyword_only_and_eye_target_required():
    with pytest.raises(TypeError):
        mellarin.render(POSITIONS, INDICES, None, None, (8, 8), (0, 0, 3), (0, 0, 0))
    with pytest.raises(TypeError, match="eye"):
        mellarin.render(POSITIONS, INDICES, target=(0, 0, 0))
    with pytest.raises(TypeError, match="colour"):
        mellarin.render(POSITIONS, INDICES, eye=(0, 0, 3), target=(0, 0, 0), colour=COLORS)


class _SpyLibrary:
    """Stands in for the CDLL: records what the library would read, then calls it."""

    def __init__(self, real):
        self.real = real
        self.seen = None

    def kel_render_mesh_rgba(self, *args):
        def read(pointer, count, code):
            return None if pointer is None else array.array(
                code, ctypes.string_at(pointer, 4 * count)).tolist()

        self.seen = dict(
            positions=read(args[0], args[1], "f"), normals=read(args[2], args[3], "f"),
            colors=read(args[4], args[5], "f"), indices=read(args[6], args[7], _arrays._UINT32_CODE),
            rgba_size=args[10], buffer_size=ctypes.sizeof(args[9]),
        )
        return self.real.kel_render_mesh_rgba(*args)


@pytest.mark.parametrize("form", ["column stride", "fortran order", "float64", "float16"])
def test_library_sees_exactly_the_converted_arrays(form):
    spy = _SpyLibrary(mellarin._lib)
    render = make_render(spy)
    positions = _numpy_forms(POSITIONS)[form]
    image, _ = render(positions, np.array(INDICES)[:, ::-1][:, ::-1], colors=COLORS[:2],
                      normals=[], **CAMERA)
    seen = spy.seen
    assert seen["positions"] == np.array(POSITIONS, np.float32).ravel().tolist()
    assert seen["indices"] == [i for t in INDICES for i in t]
    assert seen["colors"] == np.array(COLORS[:2], np.float32).ravel().tolist()
    assert seen["normals"] is None
    assert seen["rgba_size"] == seen["buffer_size"] == 24 * 20 * 4 == len(bytes(image))


def test_import_and_render_without_numpy_installed():
    # A child interpreter where "import numpy" fails, as on a machine without it.
    script = (
        "import sys; sys.modules['numpy'] = None\n"
        "import mellarin\n"
        "image, stats = mellarin.render([(-1, -1, 0), (1, -1, 0), (0, 1, 0)], [0, 1, 2],"
        " size=(6, 4), eye=(0, 0, 3), target=(0, 0, 0))\n"
        "print(type(image).__name__, len(image), stats.width, stats.height, stats.hit_pixels)\n"
    )
    done = run_python(["-c", script], cwd=PACKAGE_ROOT)
    assert done.returncode == 0, done.stderr
    kind, length, width, height, hits = done.stdout.split()
    assert (kind, int(length), int(width), int(height)) == ("bytearray", 6 * 4 * 4, 6, 4)
    assert int(hits) > 0
