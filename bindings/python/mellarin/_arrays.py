"""Turning user data into the flat float32 / uint32 arrays the library reads.

Everything the binding hands to the library goes through here, so that every pointer passed
covers at least the count passed with it and every count fits the library's int32. Arrays are
converted once: numpy arrays that are already C-contiguous float32 (or uint32) are used in
place. Without numpy, buffer-protocol objects and nested sequences go through array.array.
"""

import array
import ctypes
import math
import numbers
import operator
import sys
from typing import Any, NamedTuple, Optional

try:
    import numpy as np
except ImportError:  # the binding works without numpy; images are then bytearrays
    np = None

INT32_MAX = 2**31 - 1
UINT32_MAX = 2**32 - 1

_FLOAT_FORMATS = set("fd")
_INT_FORMATS = set("bBhHiIlLqQnN")
_NATIVE_ORDER = "<" if sys.byteorder == "little" else ">"
_UINT32_CODE = next(c for c in "IL" if array.array(c).itemsize == 4)


class CArray(NamedTuple):
    """A pointer for the library, its element count and the object that owns the memory."""

    pointer: Optional[Any]
    count: int
    owner: Any


_ABSENT = CArray(None, 0, None)


def _shape_error(name, shape):
    return ValueError(
        f"{name}: expected shape (N, 3) or a flat sequence whose length is a multiple of 3, "
        f"got shape {tuple(shape)}"
    )


def _check_shape(name, shape):
    if not ((len(shape) == 2 and shape[1] == 3) or (len(shape) == 1 and shape[0] % 3 == 0)):
        raise _shape_error(name, shape)


def _check_count(name, count):
    if count > INT32_MAX:
        raise ValueError(f"{name}: {count} values is more than the library can take ({INT32_MAX})")


def _is_real(x):
    return isinstance(x, numbers.Real) and not isinstance(x, bool)


# --- numpy path -------------------------------------------------------------------------


def _np_array(name, value):
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{name}: expected numbers, got {type(value).__name__}")
    try:
        arr = np.asarray(value)
    except ValueError as error:  # ragged nested sequences
        raise ValueError(f"{name}: not a regular array of numbers ({error})") from None
    if arr.dtype.kind not in "fiu":
        raise TypeError(f"{name}: expected real numbers, got dtype {arr.dtype}")
    _check_shape(name, arr.shape)
    _check_count(name, arr.size)
    return arr


def _np_floats(name, value):
    arr = _np_array(name, value)
    if arr.size == 0:
        return _ABSENT
    with np.errstate(over="ignore"):  # values beyond float32 become infinities, like a C cast
        flat = np.ascontiguousarray(arr, dtype=np.float32).reshape(-1)
    return CArray(flat.ctypes.data_as(ctypes.POINTER(ctypes.c_float)), int(flat.size), flat)


def _np_indices(name, value):
    arr = _np_array(name, value)
    if arr.size == 0:
        return _ABSENT
    if arr.dtype.kind == "f":
        if not np.all(np.isfinite(arr)) or np.any(arr != np.floor(arr)):
            raise ValueError(f"{name}: float indices must be whole numbers")
    low, high = arr.min(), arr.max()
    if low < 0 or high > UINT32_MAX:
        raise ValueError(f"{name}: indices must lie in 0..{UINT32_MAX}, got {low}..{high}")
    flat = np.ascontiguousarray(arr, dtype=np.uint32).reshape(-1)
    return CArray(flat.ctypes.data_as(ctypes.POINTER(ctypes.c_uint32)), int(flat.size), flat)


# --- pure Python path -------------------------------------------------------------------


def _buffer_values(name, value):
    """Flat list of numbers from a buffer-protocol object, or None if value has no buffer."""
    try:
        view = memoryview(value)
    except TypeError:
        return None
    with view:
        fmt = view.format
        if fmt[:1] in ("@", "=", _NATIVE_ORDER):
            fmt = fmt[1:]
        if fmt not in _FLOAT_FORMATS | _INT_FORMATS:
            raise TypeError(f"{name}: expected real numbers, got buffer format {view.format!r}")
        _check_shape(name, view.shape)
        rows = view.ndim == 2
        if view.format != fmt:  # explicit byte order (ctypes arrays): re-view as native
            if not view.c_contiguous:
                raise TypeError(f"{name}: non-contiguous buffer of format {view.format!r}")
            with view.cast("B") as raw, raw.cast(fmt, view.shape) as native:
                values = native.tolist()
        else:
            values = view.tolist()
    if rows:
        values = [x for row in values for x in row]
    return values


def _sequence_values(name, value):
    if _is_real(value):
        raise _shape_error(name, ())
    try:
        items = list(value)
    except TypeError:
        raise TypeError(f"{name}: expected a sequence of numbers, got {type(value).__name__}") from None
    if all(_is_real(x) for x in items):
        _check_shape(name, (len(items),))
        return items
    flat = []
    for row in items:
        if isinstance(row, (str, bytes)) or _is_real(row):
            raise TypeError(f"{name}: mixes numbers and rows, or holds non-numbers")
        try:
            row = list(row)
        except TypeError:
            raise TypeError(f"{name}: holds {type(row).__name__}, not numbers") from None
        if len(row) != 3:
            raise _shape_error(name, (len(items), len(row)))
        if not all(_is_real(x) for x in row):
            raise TypeError(f"{name}: holds something that is not a real number")
        flat.extend(row)
    return flat


def _pure_values(name, value):
    if isinstance(value, (str, bytes)):  # text, or raw bytes of unknown meaning
        raise TypeError(f"{name}: expected numbers, got {type(value).__name__}")
    values = _buffer_values(name, value)
    if values is None:
        values = _sequence_values(name, value)
    _check_count(name, len(values))
    return values


def _pure_floats(name, value):
    values = _pure_values(name, value)
    if not values:
        return _ABSENT
    try:
        flat = array.array("f", [float(x) for x in values])
    except OverflowError:
        raise ValueError(f"{name}: holds an integer too large for a float") from None
    return _owned(flat, ctypes.c_float)


def _pure_indices(name, value):
    values = _pure_values(name, value)
    if not values:
        return _ABSENT
    whole = []
    for x in values:
        if isinstance(x, float):
            if x != x or x in (float("inf"), float("-inf")) or x != int(x):
                raise ValueError(f"{name}: float indices must be whole numbers")
            x = int(x)
        if not 0 <= x <= UINT32_MAX:
            raise ValueError(f"{name}: indices must lie in 0..{UINT32_MAX}, got {x}")
        whole.append(x)
    return _owned(array.array(_UINT32_CODE, whole), ctypes.c_uint32)


def _owned(flat, ctype):
    pointer = ctypes.cast((ctype * len(flat)).from_buffer(flat), ctypes.POINTER(ctype))
    return CArray(pointer, len(flat), flat)


# --- public helpers ---------------------------------------------------------------------


def floats(name, value):
    """Mesh attribute (positions, normals, colours) as float32; None or empty gives no array."""
    if value is None:
        return _ABSENT
    return _np_floats(name, value) if np is not None else _pure_floats(name, value)


def indices(name, value):
    """Index list as uint32; any value 0..2**32-1 is allowed (the library bounds-checks)."""
    if value is None:
        return _ABSENT
    return _np_indices(name, value) if np is not None else _pure_indices(name, value)


def consecutive_indices(count):
    """0, 1, ..., count-1: every three consecutive vertices form a triangle."""
    _check_count("indices", count)
    if np is not None:
        flat = np.arange(count, dtype=np.uint32)
        return CArray(flat.ctypes.data_as(ctypes.POINTER(ctypes.c_uint32)), count, flat)
    return _owned(array.array(_UINT32_CODE, range(count)), ctypes.c_uint32)


def real(name, value):
    if not _is_real(value):
        raise TypeError(f"{name}: expected a real number, got {type(value).__name__}")
    try:
        return float(value)
    except OverflowError:  # an int beyond any float
        raise ValueError(f"{name}: the number is too large for a float") from None


def all_finite(values):
    """Whether a converted float array (numpy or array.array) holds no NaN or infinity."""
    if np is not None and isinstance(values, np.ndarray):
        return bool(np.isfinite(values).all())
    return all(math.isfinite(x) for x in values)


def vec3(name, value):
    """Three real numbers (tuple, list, numpy array of shape (3,)) as Python floats."""
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{name}: expected three numbers, got {type(value).__name__}")
    if np is not None and isinstance(value, np.ndarray):
        if value.dtype.kind not in "fiu":
            raise TypeError(f"{name}: expected real numbers, got dtype {value.dtype}")
        value = value.tolist()
    try:
        items = list(value)
    except TypeError:
        raise TypeError(f"{name}: expected three numbers, got {type(value).__name__}") from None
    if len(items) != 3:
        raise ValueError(f"{name}: expected three numbers, got {len(items)}")
    return tuple(real(name, x) for x in items)


def image_size(size):
    """(width, height) as two ints of at least 1 whose RGBA buffer the library can address."""
    try:
        width, height = size
    except (TypeError, ValueError):
        raise ValueError(f"size: expected (width, height), got {size!r}") from None
    dims = []
    for label, n in (("width", width), ("height", height)):
        if isinstance(n, bool):
            raise TypeError(f"size: {label} must be an integer, got bool")
        try:
            n = operator.index(n)
        except TypeError:
            raise TypeError(f"size: {label} must be an integer, got {type(n).__name__}") from None
        if n < 1:
            raise ValueError(f"size: {label} must be at least 1, got {n}")
        dims.append(n)
    width, height = dims
    if width * height * 4 > INT32_MAX:
        raise ValueError(
            f"size: a {width} x {height} RGBA image needs {width * height * 4} bytes, "
            f"more than the library can address ({INT32_MAX})"
        )
    return width, height
