"""mellarin: render triangle meshes and model files to pictures with libmellarin_core.

Model files, as mellarin-render pictures them (numpy arrays when numpy is installed):

    import mellarin
    image, stats = mellarin.render_file("model.stl", size=320, view="iso")
    thumb, _ = mellarin.render_file("model.glb", size=128, thumbnail=True)   # RGBA
    mesh = mellarin.load("model.obj")          # the prepared mesh, y up, radius 1

Arrays of your own, through the library directly:

    camera = mellarin.fit_camera(mesh.positions, mesh.indices, view="iso", size=(320, 240))
    image, stats = mellarin.render(mesh.positions, mesh.indices, normals=mesh.normals,
                                   colors=mesh.colors, size=(320, 240), **camera)

render_file and load run the program mellarin-render (found next to this package's
installed prefix, in its build tree or on PATH; MELLARIN_RENDER names it explicitly), which
imports each file in an isolated child process. The shared library is loaded at import
(MELLARIN_CORE_LIBRARY names it explicitly). Rendering releases the GIL, so threads render
in parallel.
"""

from typing import NamedTuple, Tuple

from . import _arrays
from ._camera import VIEWS, fit_camera
from ._files import FileStats, Mesh, ModelError, load, render_file
from ._library import ENV_VAR, LibraryNotFoundError, load_library
from ._program import PROGRAM_ENV_VAR, ProgramNotFoundError, find_program
from ._records import check_layout
from ._render import RenderStats, make_render

from ._version import __version__
__all__ = [
    "BoxInfo",
    "ENV_VAR",
    "FileStats",
    "LibraryNotFoundError",
    "Mesh",
    "ModelError",
    "PROGRAM_ENV_VAR",
    "ProgramNotFoundError",
    "RenderStats",
    "VIEWS",
    "bake_box",
    "fit_camera",
    "library_path",
    "load",
    "program_path",
    "render",
    "render_file",
    "version",
]

check_layout()
_lib, library_path = load_library()

render = make_render(_lib)


def program_path() -> str:
    """Path of the mellarin-render that render_file and load run (ProgramNotFoundError when
    there is none, listing every place tried)."""
    return find_program(library_path=library_path)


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
