"""fit_camera: the shared framing, checked against hand-derived cameras."""

import math

import numpy as np
import pytest

import mellarin
from mellarin import _arrays

CUBE = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
SIN_HALF_45 = math.sin(math.radians(22.5))


def _close(a, b):
    assert len(a) == len(b)
    for x, y in zip(a, b):
        assert x == pytest.approx(y, rel=1e-15, abs=1e-15)


def test_front_view_of_a_centred_cube(backend):
    camera = mellarin.fit_camera(CUBE, view="front", size=(64, 64))
    distance = math.sqrt(3) * 1.1 / SIN_HALF_45
    _close(camera["eye"], (0, 0, distance))
    assert camera["target"] == (0.0, 0.0, 0.0)
    assert camera["up"] == (0.0, 1.0, 0.0)


def test_off_centre_box_uses_box_centre_and_farthest_vertex(backend):
    box = [(2, -1, 0), (4, 1, 10), (3, 0, 1), (2.5, 0.5, 9)]
    camera = mellarin.fit_camera(box, view="right", size=(10, 10))
    centre = (3.0, 0.0, 5.0)
    radius = math.sqrt(1 + 1 + 25)
    assert camera["target"] == centre
    _close(camera["eye"], (3.0 + radius * 1.1 / SIN_HALF_45, 0.0, 5.0))


@pytest.mark.parametrize("size, half", [
    ((200, 100), math.radians(22.5)),  # wide: the vertical half angle limits
    ((100, 100), math.radians(22.5)),
    ((100, 200), math.atan(math.tan(math.radians(22.5)) / 2)),  # tall: the horizontal one
])
def test_distance_follows_the_narrower_half_angle(size, half, backend):
    camera = mellarin.fit_camera(CUBE, view="front", size=size)
    assert camera["eye"][2] == pytest.approx(math.sqrt(3) * 1.1 / math.sin(half), rel=1e-15)


def test_field_of_view_changes_the_distance():
    camera = mellarin.fit_camera(CUBE, view="front", size=(50, 50), fov=90.0)
    assert camera["eye"][2] == pytest.approx(math.sqrt(3) * 1.1 / math.sin(math.pi / 4), rel=1e-15)


def _direction(az, el):
    az, el = math.radians(az), math.radians(el)
    return (math.cos(el) * math.sin(az), math.sin(el), math.cos(el) * math.cos(az))


@pytest.mark.parametrize("view, angles, up", [
    ("front", (0, 0), (0, 1, 0)), ("back", (180, 0), (0, 1, 0)), ("right", (90, 0), (0, 1, 0)),
    ("left", (-90, 0), (0, 1, 0)), ("top", (0, 90), (0, 0, -1)), ("bottom", (0, -90), (0, 0, 1)),
    ("iso", (45, 30), (0, 1, 0)), ((30, 89), (30, 89), (0, 1, 0)),
    ((30, 89.5), (30, 89.5), (0, 0, -1)), ((10, -89.5), (10, -89.5), (0, 0, 1)),
])
def test_views_and_up_hints(view, angles, up, backend):
    camera = mellarin.fit_camera(CUBE, view=view, size=(32, 32))
    distance = math.sqrt(3) * 1.1 / SIN_HALF_45
    _close(camera["eye"], [distance * d for d in _direction(*angles)])
    assert camera["up"] == tuple(float(u) for u in up)


def test_iso_direction_by_hand():
    camera = mellarin.fit_camera(CUBE, size=(32, 32))  # iso is the default view
    d = [x / (math.sqrt(3) * 1.1 / SIN_HALF_45) for x in camera["eye"]]
    _close(d, (math.sqrt(3) / 2 * math.sqrt(0.5), 0.5, math.sqrt(3) / 2 * math.sqrt(0.5)))


def test_only_referenced_vertices_count(backend):
    far = CUBE + [(100, 100, 100)]
    whole = mellarin.fit_camera(CUBE)
    assert mellarin.fit_camera(far, indices=list(range(6)) + [6, 7, 7]) == whole
    assert mellarin.fit_camera(far, indices=[]) == mellarin.fit_camera(far)
    assert mellarin.fit_camera(far) != whole


def test_an_index_past_the_end_counts_as_the_origin(backend):
    shifted = [(x + 5, y, z) for x, y, z in CUBE]
    with_origin = mellarin.fit_camera(shifted + [(0, 0, 0)], indices=list(range(9)))
    assert mellarin.fit_camera(shifted, indices=list(range(8)) + [2**32 - 1]) == with_origin


@pytest.mark.parametrize("points, target", [
    ([(2, 3, 4)] * 3, (2.0, 3.0, 4.0)),  # radius 0
    ([], (0.0, 0.0, 0.0)),  # nothing to frame
    ([(math.inf, 0, 0), (0, 0, 0), (1, 1, 1)], (math.inf, 0.5, 0.5)),  # infinite radius
])
def test_degenerate_radius_becomes_one(points, target, backend):
    camera = mellarin.fit_camera(points, view="front", size=(8, 8))
    assert camera["target"] == target
    assert camera["eye"][2] == pytest.approx(target[2] + 1.1 / SIN_HALF_45, rel=1e-15)


def test_nan_coordinates_never_become_bounds_but_spoil_the_radius(backend):
    camera = mellarin.fit_camera([(0, 0, 0), (2, 2, 2), (1, math.nan, 1)], view="front",
                                 size=(8, 8))
    assert camera["target"] == (1.0, 1.0, 1.0)
    _close(camera["eye"], (1.0, 1.0, 1.0 + 1.1 / SIN_HALF_45))


def test_positions_are_taken_as_float32(backend):
    value = 0.1  # not a float32 value: the library sees float32(0.1)
    camera = mellarin.fit_camera([(0, 0, 0), (value, 0, 0), (0, 0, 0)], view="front")
    assert camera["target"][0] == float(np.float32(value)) / 2


def test_numpy_and_plain_paths_agree_bit_for_bit(monkeypatch):
    rng = np.random.default_rng(11)
    mesh = rng.normal(size=(200, 3)) * [3, 1, 0.2] + [5, -2, 1]
    indices = rng.integers(0, 250, size=(60, 3))
    cases = [dict(view=v, size=s) for v in ("iso", "top", (17.5, -40)) for s in ((64, 48), (9, 31))]
    with_numpy = [mellarin.fit_camera(mesh, indices, **c) for c in cases]
    monkeypatch.setattr(_arrays, "np", None)
    assert [mellarin.fit_camera(mesh.tolist(), indices.tolist(), **c) for c in cases] == with_numpy


@pytest.mark.parametrize("view", ["front", "iso", "top", (200, -35)])
def test_the_framed_mesh_fits_inside_the_picture(view):
    # A fitted camera shows the whole mesh: the image border stays background.
    mesh = [(3 + x * 2, y * 0.5, z * 1.5) for x, y, z in CUBE]
    faces = [(0, 1, 3), (0, 3, 2), (4, 6, 7), (4, 7, 5), (0, 4, 5), (0, 5, 1),
             (2, 3, 7), (2, 7, 6), (0, 2, 6), (0, 6, 4), (1, 5, 7), (1, 7, 3)]
    camera = mellarin.fit_camera(mesh, faces, view=view, size=(40, 30))
    image, stats = mellarin.render(mesh, faces, size=(40, 30), background=(0, 0, 1), **camera)
    border = np.concatenate([image[0], image[-1], image[:, 0], image[:, -1]])
    assert (border == (0, 0, 255, 255)).all()
    assert stats.hit_pixels > 40 * 30 // 10


@pytest.mark.parametrize("kwargs, error", [
    (dict(view="diagonal"), ValueError), (dict(view=(1, 2, 3)), ValueError),
    (dict(view=("a", 1)), TypeError), (dict(fov=0), ValueError), (dict(fov=180), ValueError),
    (dict(fov="45"), TypeError), (dict(size=(0, 4)), ValueError),
])
def test_bad_arguments(kwargs, error):
    with pytest.raises(error):
        mellarin.fit_camera(CUBE, **kwargs)
