"""ctypes mirrors of the three public C records, and the check that they match the header.

The offsets below are the ones include/mellarin_core.h fixes with static assertions. ctypes
lays a Structure out by the platform's C rules, so on any platform whose alignment differs
the mirrors would silently disagree with the library; checking at import turns that into a
clear error instead of garbage images.
"""

import ctypes

__all__ = ["KelRenderParams", "KelRenderStats", "KelBoxInfo", "EXPECTED_LAYOUT", "check_layout"]

_f3 = ctypes.c_float * 3


class KelRenderParams(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("eye", _f3),
        ("target", _f3),
        ("up", _f3),
        ("fov_degrees", ctypes.c_float),
        ("light_dir", _f3),
        ("ambient", ctypes.c_float),
        ("diffuse", ctypes.c_float),
        ("base_color", _f3),
        ("background", _f3),
        ("shadows", ctypes.c_int32),
    ]


class KelRenderStats(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("hit_pixels", ctypes.c_int32),
        ("shadowed_pixels", ctypes.c_int32),
    ]


class KelBoxInfo(ctypes.Structure):
    _fields_ = [
        ("vertex_count", ctypes.c_int32),
        ("triangle_count", ctypes.c_int32),
        ("bounds_min", _f3),
        ("bounds_max", _f3),
    ]


# (C name, size in bytes, {field: offset}) as the public header states them.
EXPECTED_LAYOUT = {
    KelRenderParams: (
        "kel_render_params",
        96,
        {
            "width": 0,
            "height": 4,
            "eye": 8,
            "target": 20,
            "up": 32,
            "fov_degrees": 44,
            "light_dir": 48,
            "ambient": 60,
            "diffuse": 64,
            "base_color": 68,
            "background": 80,
            "shadows": 92,
        },
    ),
    KelRenderStats: (
        "kel_render_stats",
        16,
        {"width": 0, "height": 4, "hit_pixels": 8, "shadowed_pixels": 12},
    ),
    KelBoxInfo: (
        "kel_box_info",
        32,
        {"vertex_count": 0, "triangle_count": 4, "bounds_min": 8, "bounds_max": 20},
    ),
}


def layout_problems(struct_type, c_name, size, offsets):
    """Lists every way struct_type differs from the C record (empty when it matches)."""
    problems = []
    if ctypes.sizeof(struct_type) != size:
        problems.append(
            f"{c_name} is {ctypes.sizeof(struct_type)} bytes here, {size} in the library"
        )
    declared = [name for name, *_ in struct_type._fields_]
    if sorted(declared) != sorted(offsets):
        problems.append(f"{c_name} fields {declared} differ from {sorted(offsets)}")
    for name, offset in offsets.items():
        field = getattr(struct_type, name, None)
        if field is not None and field.offset != offset:
            problems.append(f"{c_name}.{name} at offset {field.offset} here, {offset} in the library")
    return problems


def check_layout(expected=None):
    """Raises ImportError when a ctypes mirror does not match the library's records."""
    problems = []
    for struct_type, (c_name, size, offsets) in (expected or EXPECTED_LAYOUT).items():
        problems.extend(layout_problems(struct_type, c_name, size, offsets))
    if problems:
        raise ImportError("mellarin: record layout mismatch: " + "; ".join(problems))
