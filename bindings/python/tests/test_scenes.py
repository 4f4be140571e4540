"""The binding gives the same bytes as calling the library directly, and the hand-derived ones."""

import pytest

import mellarin
from conftest import binding_render, probe_render, raw_render
from scenes import SCENES, pixels, scene

OPAQUE = 255


def _stats_tuple(stats):
    return (stats.width, stats.height, stats.hit_pixels, stats.shadowed_pixels)


@pytest.mark.parametrize("name", sorted(SCENES))
def test_binding_matches_raw_ctypes_call(name):
    s = scene(name)
    image, stats = binding_render(s)
    raw_stats, raw_pixels = raw_render(s)
    assert _stats_tuple(stats) == raw_stats
    assert bytes(image) == raw_pixels


@pytest.mark.parametrize("name", sorted(SCENES))
def test_binding_matches_c_probe(name, probe):
    s = scene(name)
    image, stats = binding_render(s)
    c_stats, c_pixels = probe_render(probe, s)
    assert _stats_tuple(stats) == c_stats
    assert bytes(image) == c_pixels


@pytest.mark.parametrize("name", sorted(SCENES))
def test_without_numpy_gives_the_same_bytes(name, monkeypatch):
    s = scene(name)
    with_numpy, stats = binding_render(s)
    monkeypatch.setattr(mellarin._arrays, "np", None)
    plain, plain_stats = binding_render(s)
    assert isinstance(plain, bytearray)
    assert plain == bytes(with_numpy)
    assert plain_stats == stats


# name -> (the only pixel value expected, hit pixels) for scenes of one flat colour.
UNIFORM = {
    "back_lit": ((40, 20, 10, OPAQUE), "all"),
    "lit_clamped": ((200, 100, 50, OPAQUE), "all"),
    "lit_oblique": ((184, 92, 46, OPAQUE), "all"),
    "miss": ((128, 0, 255, OPAQUE), 0),
    "one_pixel": ((200, 100, 50, OPAQUE), "all"),
}


@pytest.mark.parametrize("name", sorted(UNIFORM))
def test_uniform_scenes_have_hand_derived_pixels(name):
    s = scene(name)
    image, stats = binding_render(s)
    expected, hits = UNIFORM[name]
    w, h = s["params"]["width"], s["params"]["height"]
    assert image.shape == (h, w, 4)
    assert image.dtype.name == "uint8"
    assert pixels(image) == {expected: w * h}
    assert stats == mellarin.RenderStats(w, h, w * h if hits == "all" else hits, 0)


def test_base_colour_applies_to_vertices_without_colour():
    image, stats = binding_render(scene("base_colour"))
    counts = pixels(image)
    assert set(counts) == {(0, 0, 0, OPAQUE), (128, 77, 26, OPAQUE)}
    assert stats.hit_pixels == counts[(128, 77, 26, OPAQUE)] > 0
    # The triangle's centre lies on the optical axis, so the middle pixel shows it.
    assert tuple(image[12, 20]) == (128, 77, 26, OPAQUE)


def test_shadows_darken_to_ambient_and_are_counted():
    lit = (255, 255, 255, OPAQUE)
    shadowed = (51, 51, 51, OPAQUE)  # 255 x 0.2
    red = (255, 0, 0, OPAQUE)
    blue = (0, 0, 255, OPAQUE)
    on, on_stats = binding_render(scene("shadows_on"))
    off, off_stats = binding_render(scene("shadows_off"))
    on_counts, off_counts = pixels(on), pixels(off)
    assert set(on_counts) == {lit, shadowed, red, blue}
    assert set(off_counts) == {lit, red, blue}
    total = on.shape[0] * on.shape[1]
    assert on_stats.shadowed_pixels == on_counts[shadowed]
    assert on_stats.hit_pixels == off_stats.hit_pixels == total - on_counts[blue]
    assert off_stats.shadowed_pixels == 0
    # Switching shadows off relights exactly the shadowed pixels.
    in_shadow = (on == shadowed).all(axis=2)
    assert ((off == lit).all(axis=2) | ~in_shadow).all()
    assert (on[~in_shadow] == off[~in_shadow]).all()


def test_defaults_are_the_documented_values():
    s = scene("smooth")
    p = s["params"]
    plain, plain_stats = mellarin.render(
        s["positions"], s["indices"], normals=s["normals"], colors=s["colors"],
        size=(p["width"], p["height"]), eye=p["eye"], target=p["target"],
    )
    light = tuple(e - t for e, t in zip(p["eye"], p["target"]))
    explicit, explicit_stats = binding_render(
        s, up=(0, 1, 0), fov=45.0, light=light, ambient=0.2, diffuse=0.9,
        base_color=(0.8, 0.8, 0.8), background=(0, 0, 0), shadows=False,
    )
    assert bytes(plain) == bytes(explicit)
    assert plain_stats == explicit_stats


def test_default_size():
    positions = [(-1, -1, 0), (1, -1, 0), (0, 1, 0)]
    image, stats = mellarin.render(positions, [0, 1, 2], eye=(0, 0, 3), target=(0, 0, 0))
    assert image.shape == (256, 256, 4)
    assert (stats.width, stats.height) == (256, 256)


def test_library_defaults_apply_to_values_not_above_zero():
    s = scene("smooth")
    reference, _ = binding_render(s)
    for overrides in ({"ambient": 0.0, "diffuse": -1.0, "fov": 0.0},
                      {"ambient": float("nan"), "diffuse": 0, "fov": -30}):
        image, _ = binding_render(s, **overrides)
        assert bytes(image) == bytes(reference)


_CORNERS = [(-1.2, -1.0, 0.0), (1.0, -1.0, 0.0), (0.0, 1.0, 0.0)]
_COLOUR = (0.9, 0.2, 0.1)
_BASE = (0.1, 0.6, 0.3)


def _short_attributes_render(positions, indices, colors, normals):
    image, stats = mellarin.render(
        positions, indices, colors=colors, normals=normals, size=(32, 32), eye=(0.0, 0.0, 3.0),
        target=(0.0, 0.0, 0.0), light=(0.2, 0.3, 1.0), base_color=_BASE,
    )
    return bytes(image), stats


@pytest.mark.parametrize("far_index", [3, 7, 2**31, 2**32 - 1])
def test_indices_and_attributes_past_the_end_take_the_defaults(far_index):
    # The library puts a corner without a position at the origin, with the normal (0, 0, 1)
    # and the base colour; a mesh that spells those out for a real vertex 3 must look the same.
    spelled_out = _short_attributes_render(
        _CORNERS + [(0.0, 0.0, 0.0)], [0, 1, 3],
        colors=[_COLOUR, _BASE, _BASE, _BASE], normals=[(0, 0.3, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)],
    )
    short = _short_attributes_render(_CORNERS, [0, 1, far_index], colors=[_COLOUR],
                                     normals=[(0, 0.3, 1)])
    assert short == spelled_out
    assert spelled_out[1].hit_pixels > 0
