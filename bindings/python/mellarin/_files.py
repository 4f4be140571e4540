"""mellarin.render_file and mellarin.load: model files, read and pictured by mellarin-render.

Both run the program (see _program.py) with its output on a pipe: --format raw gives the
picture's pixels exactly as the PNG it would write holds them, --format mesh the mesh it would
render. The options are the program's, under Python names; the program checks their values,
and its refusals are raised as ValueError in its own words.
"""

import array
import json
import math
import numbers
import operator
import os
import re
import sys
from dataclasses import dataclass, field
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union

from . import _arrays, _program

__all__ = ["FileStats", "Mesh", "ModelError", "load", "render_file"]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Vector = Sequence[float]
Colour = Union[str, Sequence[float]]


class ModelError(ValueError):
    """A model file that could not be pictured: unreadable, past its deadline or budget, or
    showing nothing. The message is the program's; .path and .reason hold its parts."""

    def __init__(self, path, reason):
        super().__init__(f"{os.fsdecode(path)}: {reason}")
        self.path = path
        self.reason = reason


class FileStats(NamedTuple):
    """What mellarin-render reports about a picture (its --stats line)."""

    width: int
    height: int
    render_width: int  # the size rendered before supersampling averaged it down
    render_height: int
    triangles: int
    vertices: int
    hit_pixels: int  # at the rendered size
    shadowed_pixels: int
    milliseconds: float
    warnings: Tuple[str, ...]  # what the import left out (textures, references), not failures


@dataclass
class Mesh:
    """A model as mellarin-render prepares it for a picture: turned so that its up axis is
    +y, centred, scaled to a bounding-sphere radius of 1, with normals for every vertex and a
    colour for every vertex (color where the file gave none).

    positions, normals, colors: float32 arrays of shape (vertices, 3); indices: uint32 of
    shape (triangles, 3); has_color: bool of shape (vertices,), True where the colour is the
    file's. Without numpy they are flat array.array objects. All may be changed and passed
    to mellarin.render.
    """

    positions: Any
    normals: Any
    colors: Any
    indices: Any
    has_color: Any
    up_axis: str  # the file's axis that now points up: "+x", "-x", "+y", "-y", "+z" or "-z"
    triangle_count: int  # as mellarin-render --stats counts them
    warnings: Tuple[str, ...] = field(default_factory=tuple)

    @property
    def vertex_count(self) -> int:
        flat = isinstance(self.positions, array.array)
        return len(self.positions) // 3 if flat else len(self.positions)


# --- options: Python values to the program's option texts --------------------------------


def _number(name, value):
    if not _arrays._is_real(value):
        raise TypeError(f"{name}: expected a real number, got {type(value).__name__}")
    try:
        number = float(value)
    except OverflowError:
        raise ValueError(f"{name}: the number is too large") from None
    if not math.isfinite(number):
        raise ValueError(f"{name}: {number!r} is not a finite number")
    return repr(number)


def _integer(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name}: expected an integer, got {type(value).__name__}")
    return str(operator.index(value))


def _numbers(name, value, count, what):
    if isinstance(value, (str, bytes)) or _arrays._is_real(value):
        raise TypeError(f"{name}: expected {what}, got {type(value).__name__}")
    try:
        items = list(value)
    except TypeError:
        raise TypeError(f"{name}: expected {what}, got {type(value).__name__}") from None
    if len(items) != count:
        raise ValueError(f"{name}: expected {what}, got {len(items)} values")
    return ",".join(_number(name, x) for x in items)


def _size(name, value):
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return str(int(value))
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{name}: expected N or (width, height), got {type(value).__name__}")
    try:
        width, height = value
    except (TypeError, ValueError):
        raise TypeError(f"{name}: expected N or (width, height), got {value!r}") from None
    return f"{_integer(name, width)}x{_integer(name, height)}"


def _text(name, value):
    if not isinstance(value, str):
        raise TypeError(f"{name}: expected a string, got {type(value).__name__}")
    return value


def _vector(name, value):
    return _numbers(name, value, 3, "three numbers (x, y, z)")


def _colour(name, value):
    if isinstance(value, str):
        return value
    return _numbers(name, value, 3, "'#rrggbb' or three numbers (r, g, b) in 0..1")


def _views(name, value):
    if isinstance(value, str):
        return value
    if isinstance(value, bytes) or not hasattr(value, "__iter__"):
        raise TypeError(f"{name}: expected view names, got {type(value).__name__}")
    return ",".join(_text(name, view) for view in value)


def _view(name, value):
    if isinstance(value, str):
        return value
    return _numbers(name, value, 2, "a view name or (azimuth, elevation) in degrees")


# Python name: (the program's option, conversion). In the order of the program's --help.
_VALUE_OPTIONS = {
    "size": ("--size", _size),
    "view": ("--view", _view),
    "views": ("--views", _views),
    "eye": ("--eye", _vector),
    "target": ("--target", _vector),
    "up": ("--up", _vector),
    "fov": ("--fov", _number),
    "light": ("--light", _vector),
    "color": ("--color", _colour),
    "background": ("--background", _colour),
    "ambient": ("--ambient", _number),
    "fill": ("--fill", _number),
    "diffuse": ("--diffuse", _number),
    "ssaa": ("--ssaa", _integer),
    "normals": ("--normals", _text),
    "crease": ("--crease", _number),
    "up_axis": ("--up-axis", _text),
    "deadline": ("--deadline", _number),
    "import_timeout": ("--import-timeout", _number),
    "import_memory": ("--import-memory", _integer),
    "max_triangles": ("--max-triangles", _integer),
}
_FLAG_OPTIONS = {"transparent": "--transparent", "allow_empty": "--allow-empty"}

# How the program's words name an option, and how Python names it.
_PYTHON_NAMES = {option: name for name, (option, _) in _VALUE_OPTIONS.items()}
_PYTHON_NAMES.update({option: name for name, option in _FLAG_OPTIONS.items()})
_PYTHON_NAMES.update({"--allow-read": "allow_read", "--allow-empty": "allow_empty=True",
                      "--shadows": "shadows=True", "--no-shadows": "shadows=False",
                      "--thumbnail": "thumbnail=True", "-s": "size"})


def _option_args(options: Dict[str, Any], shadows: Optional[bool]) -> List[str]:
    args = []
    for name, value in options.items():
        if value is None:
            continue
        if name == "allow_read":
            folders = [value] if isinstance(value, (str, bytes, os.PathLike)) else list(value)
            for folder in folders:
                if not isinstance(folder, (str, bytes, os.PathLike)):
                    raise TypeError(f"allow_read: expected folder names, got "
                                    f"{type(folder).__name__}")
                args.append(f"--allow-read={os.fsdecode(folder)}")
            continue
        if name in _FLAG_OPTIONS:
            if value:
                args.append(_FLAG_OPTIONS[name])
            continue
        option, convert = _VALUE_OPTIONS[name]
        # --name=value, so that a value starting with "-" is never taken for an option.
        args.append(f"{option}={convert(name, value)}")
    if shadows is not None:
        args.append("--shadows" if shadows else "--no-shadows")
    return args


def _in_python_words(message: str) -> str:
    message = re.sub(r"\s*\(see --help\)$", "", message)
    return re.sub(r"(?<![\w-])(--[a-z][a-z-]*|-s)\b(?!-)",
                  lambda m: _PYTHON_NAMES.get(m.group(1), m.group(1)), message)


# --- running the program -----------------------------------------------------------------


def _program_path() -> str:
    from . import program_path  # the package's, as the library it loaded tells where to look
    return program_path()


_HEADER_FORMATS = {"raw": "raw-picture", "mesh": "mesh"}


def _run(path, args: List[str], format_name: str, output_argument: bool = False):
    """Runs the program on path (followed by "-" as OUTPUT when output_argument); returns
    (header, payload memoryview) or raises."""
    os.stat(path)  # a missing file is FileNotFoundError, as open() raises it
    program = _program_path()
    # After "--", a file name starting with "-" is never taken for an option.
    positional = ["--", path, "-"] if output_argument else ["--", path]
    status, output, errors = _program.run_program(
        program, [*args, f"--format={format_name}", *positional])
    messages = _program.error_lines(errors)
    if status == 2:
        raise ValueError(_in_python_words(messages[-1] if messages else "option refused"))
    if status != 0:
        if status < 0:
            raise RuntimeError(f"mellarin-render ended by signal {-status} on "
                               f"{os.fsdecode(path)}")
        reason = messages[-1] if messages else f"mellarin-render failed (exit status {status})"
        name = os.fsdecode(path)
        if reason.startswith(name + ": "):
            reason = reason[len(name) + 2:]
        raise ModelError(path, _in_python_words(reason))
    end = output.find(b"\n")
    try:
        header = json.loads(output[:end].decode("utf-8")) if end > 0 else None
    except ValueError:
        header = None
    if not isinstance(header, dict) or header.get("format") != _HEADER_FORMATS[format_name]:
        raise RuntimeError(f"mellarin-render ({program}) gave no {format_name} output")
    return header, memoryview(output)[end + 1:]


def _unexpected(what):
    return RuntimeError(f"mellarin-render's {what} does not match its header")


def render_file(
    path: PathLike,
    *,
    size: Union[int, Tuple[int, int]] = 512,
    view: Union[str, Tuple[float, float]] = "iso",
    thumbnail: bool = False,
    views: Union[None, str, Sequence[str]] = None,
    eye: Optional[Vector] = None,
    target: Optional[Vector] = None,
    up: Optional[Vector] = None,
    fov: Optional[float] = None,
    light: Optional[Vector] = None,
    color: Optional[Colour] = None,
    background: Optional[Colour] = None,
    ambient: Optional[float] = None,
    fill: Optional[float] = None,
    diffuse: Optional[float] = None,
    shadows: Optional[bool] = None,
    transparent: bool = False,
    ssaa: Optional[int] = None,
    normals: Optional[str] = None,
    crease: Optional[float] = None,
    up_axis: Optional[str] = None,
    allow_empty: bool = False,
    deadline: Optional[float] = None,
    import_timeout: Optional[float] = None,
    import_memory: Optional[int] = None,
    max_triangles: Optional[int] = None,
    allow_read: Union[None, PathLike, Sequence[PathLike]] = None,
):
    """Renders a model file as mellarin-render does; returns (image, FileStats).

    image holds exactly the pixels of the PNG `mellarin-render` writes for the same file and
    options: a uint8 numpy array of shape (height, width, 3), or (height, width, 4) for
    thumbnails and transparent backgrounds (RGB(A), top row first); without numpy a bytearray
    of those bytes.

    Each option is the program's of the same name (None: the program's default):
    size (N for N x N, or (width, height); -s), view ("iso", "front", "back", "left",
    "right", "top", "bottom" or (azimuth, elevation) in degrees), views (several named views
    in one picture, a grid of cells: ["front", "right", "top", "iso"]), thumbnail (--thumbnail: a
    square picture of the larger side, transparent, without shadows, with the thumbnailer's
    tighter import limits), eye, target, up, light (x, y, z in the model's normalised frame:
    y up, centred, radius 1), fov (degrees), color and background ("#rrggbb" or (r, g, b)
    in 0..1), ambient, fill, diffuse (0..1), shadows (True or False), transparent, ssaa (1..8),
    normals ("auto", "file", "smooth", "flat"), crease (degrees), up_axis ("auto", "x", "y",
    "z", "-x", "-y", "-z"), allow_empty (keep a picture that shows nothing), deadline and
    import_timeout (seconds), import_memory (MiB), max_triangles, allow_read (folders, besides
    the model's own, whose files the model may refer to, e.g. a shared texture library).

    The file is imported by the program in an isolated child process with those limits.
    Raises FileNotFoundError for a missing file, ModelError (a ValueError) with the program's
    words for a file it cannot picture, ValueError for an option value it refuses, TypeError
    for a value of the wrong type, and ProgramNotFoundError when mellarin-render is missing.
    """
    options = dict(size=size, view=view, views=views, eye=eye, target=target, up=up, fov=fov, light=light,
                   color=color, background=background, ambient=ambient, fill=fill,
                   diffuse=diffuse, ssaa=ssaa, normals=normals, crease=crease, up_axis=up_axis,
                   deadline=deadline, import_timeout=import_timeout,
                   import_memory=import_memory, max_triangles=max_triangles,
                   allow_read=allow_read, transparent=transparent, allow_empty=allow_empty)
    args = _option_args(options, shadows)
    if thumbnail:
        args.insert(0, "--thumbnail")
    else:
        args.append("--output=-")
    header, payload = _run(path, args, "raw", output_argument=thumbnail)
    width, height, channels = header["width"], header["height"], header["channels"]
    if len(payload) != width * height * channels or channels not in (3, 4):
        raise _unexpected("picture")
    stats = FileStats(width, height, header["render_width"], header["render_height"],
                      header["triangles"], header["vertices"], header["hit_pixels"],
                      header["shadowed_pixels"], float(header["milliseconds"]),
                      tuple(header.get("warnings", ())))
    np = _arrays.np
    if np is not None:
        image = np.frombuffer(payload, dtype=np.uint8).reshape(height, width, channels)
        return image, stats
    return bytearray(payload), stats


def load(
    path: PathLike,
    *,
    size: Union[int, Tuple[int, int]] = 512,
    ssaa: Optional[int] = None,
    up_axis: str = "auto",
    normals: Optional[str] = None,
    crease: Optional[float] = None,
    color: Optional[Colour] = None,
    deadline: Optional[float] = None,
    import_timeout: Optional[float] = None,
    import_memory: Optional[int] = None,
    max_triangles: Optional[int] = None,
    allow_read: Union[None, PathLike, Sequence[PathLike]] = None,
) -> Mesh:
    """Reads a model file as mellarin-render does and returns the Mesh it would render.

    The mesh is the program's after import and preparation: turned so that its up axis
    (up_axis: "auto", "x", "y", "z", "-x", "-y", "-z") points along +y, centred, scaled to
    radius 1, normals as normals ("auto", "file", "smooth", "flat") and crease (degrees)
    make them, and color ("#rrggbb" or (r, g, b)) where the file gives none. Textured
    triangles are split where their texture varies, to about a pixel of the picture the
    mesh is prepared for (size and ssaa as for render_file), so that their vertex colours
    carry the texture's detail: a textured model's triangle count grows with size. The picture
    itself turns back faces towards its camera and folds a fill light into the colours;
    render_file gives that picture, mellarin.render(mesh.positions, mesh.indices,
    normals=mesh.normals, colors=mesh.colors, **mellarin.fit_camera(mesh.positions,
    mesh.indices)) a plain one of the arrays.

    deadline, import_timeout (seconds), import_memory (MiB), max_triangles and allow_read
    bound the import as in the program, which reads the file in an isolated child process.
    Errors as for render_file.
    """
    options = dict(size=size, ssaa=ssaa, up_axis=up_axis, normals=normals, crease=crease,
                   color=color, deadline=deadline, import_timeout=import_timeout,
                   import_memory=import_memory, max_triangles=max_triangles,
                   allow_read=allow_read)
    header, payload = _run(path, [*_option_args(options, None), "--output=-"], "mesh")
    vertices, triangles = header["vertices"], header["triangles"]
    floats = vertices * 3 * 4
    sizes = (floats, floats, floats, triangles * 3 * 4, vertices)
    if len(payload) != sum(sizes):
        raise _unexpected("mesh")
    parts = []
    offset = 0
    for size in sizes:
        parts.append(payload[offset:offset + size])
        offset += size
    swap = header.get("byte_order", sys.byteorder) != sys.byteorder
    np = _arrays.np
    if np is not None:
        order = "<" if header.get("byte_order", sys.byteorder) == "little" else ">"
        f32, u32 = np.dtype(order + "f4"), np.dtype(order + "u4")
        positions, normals_, colors = (np.frombuffer(p, f32).reshape(vertices, 3)
                                       for p in parts[:3])
        indices = np.frombuffer(parts[3], u32).reshape(triangles, 3)
        has_color = np.frombuffer(parts[4], np.uint8).astype(bool)
        if swap:
            positions, normals_, colors, indices = (a.astype(a.dtype.newbyteorder("="))
                                                    for a in (positions, normals_, colors,
                                                              indices))
    else:
        arrays = []
        for part, code in zip(parts[:4], ("f", "f", "f", _arrays._UINT32_CODE)):
            values = array.array(code)
            values.frombytes(part)
            if swap:
                values.byteswap()
            arrays.append(values)
        positions, normals_, colors, indices = arrays
        has_color = array.array("B", parts[4])
    return Mesh(positions, normals_, colors, indices, has_color, header["up_axis"],
                triangles, tuple(header.get("warnings", ())))
