"""mellarin: render triangle meshes to RGBA pictures with libmellarin_core.

    import mellarin
    camera = mellarin.fit_camera(positions, indices, view="iso", size=(320, 240))
    image, stats = mellarin.render(positions, indices, size=(320, 240), **camera)

The shared library is loaded at import (see mellarin._library for where it is looked for;
MELLARIN_CORE_LIBRARY names it explicitly). Rendering releases the GIL, so threads render in
parallel.
"""

from typing import NamedTuple, Tuple

from . import _arrays
from ._camera import VIEWS, fit_camera
from ._library import ENV_VAR, LibraryNotFoundError, load_library
from ._records import check_layout
from ._render import RenderStats, make_render

from ._version import __version__
__all__ = [
    "BoxInfo",
    "ENV_VAR",
    "LibraryNotFoundError",
    "RenderStats",
    "VIEWS",
    "bake_box",
    "fit_camera",
    "library_path",
    "render",
    "version",
]

check_layout()
_lib, library_path = load_library()

render = make_render(_lib)


class BoxInfo(NamedTuple):
    """Box summary: counts of the triangulated box and its centred bounds."""

    vertex_count: int
    triangle_count: int
    bounds_min: Tuple[float, float, float]
    bounds_max: Tuple[float, float, float]


def bake_box(width, height, depth):
    """Box summary of an axis-aligned box of full extents width, height and depth."""
    info = _lib.kel_bake_box(
        _arrays.real("width", width), _arrays.real("height", height), _arrays.real("depth", depth)
    )
    return BoxInfo(info.vertex_count, info.triangle_count, tuple(info.bounds_min), tuple(info.bounds_max))


def version():
    """The library's version text, e.g. "0.1.0"."""
    return _lib.kel_version().decode("ascii")
