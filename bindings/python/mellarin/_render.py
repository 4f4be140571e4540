"""mellarin.render: one call of kel_render_mesh_rgba with checked, converted arguments."""

import ctypes
import warnings
from typing import NamedTuple

from . import _arrays
from ._records import KelRenderParams

__all__ = ["RenderStats", "make_render"]

DEFAULT_SIZE = (256, 256)


class RenderStats(NamedTuple):
    """What the library reports about a render: image size and two pixel counters."""

    width: int
    height: int
    hit_pixels: int
    shadowed_pixels: int


def _mesh(positions, indices, normals, colors):
    pos = _arrays.floats("positions", positions)
    if pos.count < 9:
        raise ValueError(f"positions: need at least 3 vertices, got {pos.count // 3}")
    if indices is None:
        if pos.count % 9:
            raise ValueError(
                f"indices=None takes every three vertices as a triangle, "
                f"but there are {pos.count // 3} vertices"
            )
        idx = _arrays.consecutive_indices(pos.count // 3)
    else:
        idx = _arrays.indices("indices", indices)
        if idx.count < 3:
            raise ValueError("indices: need at least one triangle")
    if not _arrays.all_finite(pos.owner):
        # Not refused, as the library renders any floats; but one such vertex makes every
        # pixel a hit, which is rarely what the caller meant.
        warnings.warn("positions hold NaN or infinity: every pixel of the picture will be a "
                      "hit", RuntimeWarning, stacklevel=3)
    return pos, idx, _arrays.floats("normals", normals), _arrays.floats("colors", colors)


def make_render(lib):
    """Builds render() around a loaded library."""

    def render(
        positions,
        indices,
        *,
        normals=None,
        colors=None,
        size=DEFAULT_SIZE,
        eye,
        target,
        up=(0.0, 1.0, 0.0),
        fov=45.0,
        light=None,
        ambient=0.2,
        diffuse=0.9,
        base_color=(0.8, 0.8, 0.8),
        background=(0.0, 0.0, 0.0),
        shadows=False,
    ):
        """Renders a triangle mesh; returns (image, RenderStats).

        positions, normals, colors: (N, 3) or flat arrays of any real dtype (numpy arrays,
        buffer-protocol objects or nested sequences), converted once to float32. normals and
        colors may be None or cover fewer vertices than positions: vertices without one get
        the normal (0, 0, 1) and the colour base_color. Colours are r, g, b in 0..1.
        indices: (M, 3) or flat, values 0..2**32-1; an index past the end of an array takes
        that array's default (position (0, 0, 0)). None means every three consecutive
        vertices form a triangle.
        size: (width, height) in pixels. eye, target, up: camera. fov: vertical field of view
        in degrees. light: direction towards the light, default from target towards eye.
        ambient, diffuse, fov: values of 0 or less select the library's defaults
        (0.2, 0.9, 45). base_color, background: r, g, b in 0..1. shadows: hard shadows.

        image: numpy uint8 array of shape (height, width, 4) (RGBA, top row first), or a
        bytearray of width * height * 4 bytes when numpy is not installed.
        """
        width, height = _arrays.image_size(size)
        pos, idx, nrm, col = _mesh(positions, indices, normals, colors)
        eye3 = _arrays.vec3("eye", eye)
        target3 = _arrays.vec3("target", target)
        if light is None:
            light3 = tuple(e - t for e, t in zip(eye3, target3))
        else:
            light3 = _arrays.vec3("light", light)
        params = KelRenderParams(
            width=width,
            height=height,
            eye=eye3,
            target=target3,
            up=_arrays.vec3("up", up),
            fov_degrees=_arrays.real("fov", fov),
            light_dir=light3,
            ambient=_arrays.real("ambient", ambient),
            diffuse=_arrays.real("diffuse", diffuse),
            base_color=_arrays.vec3("base_color", base_color),
            background=_arrays.vec3("background", background),
            shadows=1 if shadows else 0,
        )
        size_bytes = width * height * 4
        pixels = bytearray(size_bytes)
        out = (ctypes.c_uint8 * size_bytes).from_buffer(pixels)
        result = lib.kel_render_mesh_rgba(
            pos.pointer, pos.count,
            nrm.pointer, nrm.count,
            col.pointer, col.count,
            idx.pointer, idx.count,
            ctypes.byref(params), out, size_bytes,
        )
        del out  # release the export so the caller may resize the bytearray
        stats = RenderStats(result.width, result.height, result.hit_pixels, result.shadowed_pixels)
        # Every argument was checked above, so a rejection (alpha still 0) means the checks and
        # the library disagree; report that instead of returning a blank picture.
        if (stats.width, stats.height) != (width, height) or pixels[3] != 255:
            raise RuntimeError(f"mellarin: the library rejected the call ({stats})")
        np = _arrays.np
        if np is not None:
            return np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 4), stats
        return pixels, stats

    # Errors about the arguments name the function as users call it.
    render.__qualname__ = "render"
    render.__module__ = "mellarin"
    return render
