"""Small scenes with hand-derived pixels, shared by the scene and thread tests.

Each scene is plain Python data (positions, indices, optional normals and colours, and every
render parameter spelled out), so it can be fed to the binding, to a raw ctypes call and to
the C probe alike. Images stay small: the renderer tests every triangle for every ray.
"""

import copy

BYTE = 1.0 / 255.0
ORANGE = (200 * BYTE, 100 * BYTE, 50 * BYTE)  # converts back to exactly (200, 100, 50)


def params(**changes):
    p = dict(
        width=40, height=24, eye=(0.0, 0.0, 3.0), target=(0.0, 0.0, 0.0), up=(0.0, 1.0, 0.0),
        fov=45.0, light=(0.0, 0.0, 1.0), ambient=0.2, diffuse=0.9, base_color=(0.8, 0.8, 0.8),
        background=(0.0, 0.0, 0.0), shadows=False,
    )
    p.update(changes)
    return p


def ground(size):
    """One triangle at z = 0 covering [-size, size]^2 and more; without normals it faces +z.

    One triangle rather than a quad: rays through a shared edge may slip between two
    triangles, and these scenes want every ray in the view to hit.
    """
    return [(-3 * size, -size, 0.0), (3 * size, -size, 0.0), (0.0, 2 * size, 0.0)], [(0, 1, 2)]


def _full_quad(colour, **changes):
    positions, indices = ground(3.0)  # wider than the view: every ray hits it
    return dict(positions=positions, indices=indices, colors=[colour] * 3, params=params(**changes))


def _shadow_scene(shadows):
    floor, floor_idx = ground(3.0)
    occluder = [(-0.5, -0.5, 1.0), (0.5, -0.5, 1.0), (0.0, 0.5, 1.0)]
    return dict(
        positions=floor + occluder,
        indices=floor_idx + [(3, 4, 5)],
        colors=[(1.0, 1.0, 1.0)] * 3 + [(1.0, 0.0, 0.0)] * 3,
        # Seen from the side and lit from straight above, so part of the shadow is visible.
        params=params(width=48, height=40, eye=(0.0, -3.0, 4.0), background=(0.0, 0.0, 1.0),
                      shadows=shadows),
    )


SCENES = {
    # Surface facing away from the light: ambient alone, 0.2 x (200, 100, 50).
    "back_lit": _full_quad(ORANGE, light=(0.0, 0.0, -1.0), shadows=True),
    # Facing the light with ambient 0.5: 0.9 + 0.5 clamps to 1, the colour shows unscaled.
    "lit_clamped": _full_quad(ORANGE, ambient=0.5),
    # Light at cos = 0.8 from the normal: shade = fma(0.9, 0.8, 0.2) = 0.92.
    "lit_oblique": _full_quad(ORANGE, light=(3.0, 0.0, 4.0)),
    # Every ray misses (the triangle lies behind the camera): background (0.5, -1, 2) only.
    "miss": dict(
        positions=[(-1.0, -1.0, 5.0), (1.0, -1.0, 5.0), (0.0, 1.0, 5.0)],
        indices=[0, 1, 2],
        params=params(background=(0.5, -1.0, 2.0)),
    ),
    # No vertex colours: the base colour (0.5, 0.3, 0.1) -> (128, 77, 26), fully lit.
    "base_colour": dict(
        positions=[(-1.0, -1.0, 0.0), (1.0, -1.0, 0.0), (0.0, 1.0, 0.0)],
        indices=[0, 1, 2],
        params=params(base_color=(0.5, 0.3, 0.1)),
    ),
    "shadows_on": _shadow_scene(True),
    "shadows_off": _shadow_scene(False),
    # Smoothly varying normals and colours: no hand-derived pixels, only byte equality.
    "smooth": dict(
        positions=[(-1.2, -1.0, 0.0), (1.1, -0.9, 0.2), (0.1, 1.2, -0.3), (1.3, 1.1, 0.1)],
        indices=[0, 1, 2, 1, 3, 2],
        normals=[(0.0, 0.0, 1.0), (0.5, 0.0, 1.0), (-0.3, 0.4, 1.0), (0.2, 0.2, 0.7)],
        colors=[(1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0), (0.9, 0.9, 0.2)],
        params=params(width=33, height=31, eye=(0.4, 0.3, 2.5), light=(0.3, 0.6, 1.0),
                      shadows=True),
    ),
    # One pixel: the single ray runs along the viewing direction.
    "one_pixel": dict(
        positions=[(-1.0, -1.0, 0.0), (1.0, -1.0, 0.0), (0.0, 1.0, 0.0)],
        indices=[0, 1, 2],
        colors=[ORANGE] * 3,
        params=params(width=1, height=1),
    ),
}


def scene(name):
    return copy.deepcopy(SCENES[name])


def pixels(rgba):
    """The distinct RGBA values of an image, with their counts."""
    data = bytes(rgba)
    counts = {}
    for i in range(0, len(data), 4):
        px = tuple(data[i:i + 4])
        counts[px] = counts.get(px, 0) + 1
    return counts
