"""The ctypes records match the C ones; bake_box and version go through them correctly."""

import ctypes
import math
import subprocess

import numpy as np
import pytest

import mellarin
from mellarin import _records
from conftest import raw_render
from scenes import scene


def test_expected_layout_is_what_the_c_compiler_produces(probe):
    out = subprocess.run([probe, "layout"], capture_output=True, text=True, check=True).stdout
    from_c = dict(line.rsplit(" ", 1) for line in out.splitlines())
    listed = {}
    for struct_type, (c_name, size, offsets) in _records.EXPECTED_LAYOUT.items():
        listed[c_name] = str(size)
        listed.update({f"{c_name}.{field}": str(offset) for field, offset in offsets.items()})
        assert ctypes.sizeof(struct_type) == size
    assert listed == from_c


def test_mirrors_match_their_expected_layout():
    for struct_type, expected in _records.EXPECTED_LAYOUT.items():
        assert _records.layout_problems(struct_type, *expected) == []


class _Shuffled(ctypes.Structure):
    _fields_ = [("height", ctypes.c_int32), ("width", ctypes.c_int32),
                ("hit_pixels", ctypes.c_int32), ("shadowed_pixels", ctypes.c_int32)]


class _Packed(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("vertex_count", ctypes.c_int8), ("triangle_count", ctypes.c_int32),
                ("bounds_min", ctypes.c_float * 3), ("bounds_max", ctypes.c_float * 3)]


class _Missing(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32)]


@pytest.mark.parametrize("struct_type, c_name, words", [
    (_Shuffled, "kel_render_stats", "kel_render_stats.width at offset 4"),
    (_Packed, "kel_box_info", "kel_box_info is 29 bytes here"),
    (_Missing, "kel_render_stats", "fields"),
])
def test_layout_check_reports_a_mismatch(struct_type, c_name, words):
    expected = next(v for v in _records.EXPECTED_LAYOUT.values() if v[0] == c_name)
    with pytest.raises(ImportError, match=words):
        _records.check_layout({struct_type: expected})


def test_params_record_bytes_match_struct_packing():
    # The ctypes record as the binding fills it, against struct packing of the same values.
    from conftest import pack_params
    p = scene("smooth")["params"]
    record = _records.KelRenderParams(
        width=p["width"], height=p["height"], eye=p["eye"], target=p["target"], up=p["up"],
        fov_degrees=p["fov"], light_dir=p["light"], ambient=p["ambient"], diffuse=p["diffuse"],
        base_color=p["base_color"], background=p["background"], shadows=1,
    )
    assert bytes(record) == pack_params(p)


def test_stats_come_back_field_by_field():
    s = scene("shadows_on")
    _, stats = mellarin.render(s["positions"], s["indices"], colors=s["colors"],
                               size=(48, 40), eye=s["params"]["eye"], target=(0, 0, 0),
                               light=(0, 0, 1), background=(0, 0, 1), shadows=True)
    raw_stats, _ = raw_render(s)
    assert tuple(stats) == raw_stats
    assert stats.width == 48 and stats.height == 40
    assert 0 < stats.shadowed_pixels < stats.hit_pixels < 48 * 40


def test_version():
    assert mellarin.version() == "0.1.0" == mellarin.__version__


HALF_MIN = float(np.float32(np.float32(0.0001) * np.float32(0.5)))


@pytest.mark.parametrize("dims, low, high", [
    ((2, 4, 6), (-1, -2, -3), (1, 2, 3)),
    ((0, -5, math.nan), (-HALF_MIN,) * 3, (HALF_MIN,) * 3),
    ((math.inf, 1, 1), (-math.inf, -0.5, -0.5), (math.inf, 0.5, 0.5)),
    ((-math.inf, 0.0002, np.float32(3)), (-HALF_MIN, -0.0001, -1.5), (HALF_MIN, 0.0001, 1.5)),
])
def test_bake_box(dims, low, high):
    info = mellarin.bake_box(*dims)
    assert (info.vertex_count, info.triangle_count) == (24, 12)
    assert info.bounds_min == tuple(float(np.float32(x)) for x in low)
    assert info.bounds_max == tuple(float(np.float32(x)) for x in high)


@pytest.mark.parametrize("bad", ["1", None, [1.0], 1j, True])
def test_bake_box_rejects_non_numbers(bad):
    with pytest.raises(TypeError):
        mellarin.bake_box(1.0, bad, 1.0)
