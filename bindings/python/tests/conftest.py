"""Shared fixtures: the C probe, both array back ends, and a raw ctypes call of the library."""

import ctypes
import os
import struct
import subprocess
import sys
from pathlib import Path

import pytest

import mellarin
from mellarin import _arrays

PACKAGE_ROOT = Path(__file__).resolve().parent.parent  # bindings/python


@pytest.fixture(params=["numpy", "pure"])
def backend(request, monkeypatch):
    """Runs a test with numpy, and again as if numpy were not installed."""
    if request.param == "pure":
        monkeypatch.setattr(_arrays, "np", None)
    return request.param


@pytest.fixture(scope="session")
def probe():
    """Path of the C helper that calls the library without ctypes (built by CMake)."""
    path = os.environ.get("MELLARIN_RENDER_PROBE")
    if not path:
        pytest.skip("MELLARIN_RENDER_PROBE is not set (CTest sets it)")
    return path


@pytest.fixture(scope="session")
def framing_probe():
    """Path of the helper that frames meshes with the program's framing code (built by CMake)."""
    path = os.environ.get("MELLARIN_FRAMING_PROBE")
    if not path:
        pytest.skip("MELLARIN_FRAMING_PROBE is not set (CTest sets it when the tool is built)")
    return path


def python_env(**extra):
    """Environment for a child /usr/bin/python3 that must not pick up this source tree."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env.setdefault(mellarin.ENV_VAR, mellarin.library_path)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.update(extra)
    return {k: v for k, v in env.items() if v is not None}


def run_python(args, cwd, **extra_env):
    return subprocess.run(
        [sys.executable, *args], cwd=cwd, env=python_env(**extra_env),
        capture_output=True, text=True, timeout=120,
    )


# --- the library called without the binding ---------------------------------------------

_PARAMS = struct.Struct("=2i3f3f3ff3fff3f3fi")
_STATS = struct.Struct("=4i")
assert _PARAMS.size == 96


class _Stats(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int32) for name in ("w", "h", "hits", "shadowed")]


def pack_params(p):
    """The 96-byte kel_render_params from a dict, packed with struct (independent of ctypes)."""
    return _PARAMS.pack(
        p["width"], p["height"], *p["eye"], *p["target"], *p["up"], p["fov"], *p["light"],
        p["ambient"], p["diffuse"], *p["base_color"], *p["background"], int(p["shadows"]),
    )


def _flat(values):
    return [float(x) for row in values for x in (row if isinstance(row, (list, tuple)) else [row])]


def _flat_indices(values):
    return [int(x) for row in values for x in (row if isinstance(row, (list, tuple)) else [row])]


def raw_render(scene):
    """Calls kel_render_mesh_rgba through a separate CDLL with untyped pointers."""
    lib = ctypes.CDLL(mellarin.library_path)
    fn = lib.kel_render_mesh_rgba
    fn.restype = _Stats
    fn.argtypes = [ctypes.c_void_p, ctypes.c_int32] * 4 + [ctypes.c_void_p] * 2 + [ctypes.c_int32]

    def block(values, code):
        if values is None:
            return None, 0
        data = struct.pack(f"={len(values)}{code}", *values)
        return ctypes.create_string_buffer(data, len(data)), len(values)

    p = scene["params"]
    arrays = [
        block(_flat(scene["positions"]), "f"),
        block(None if scene.get("normals") is None else _flat(scene["normals"]), "f"),
        block(None if scene.get("colors") is None else _flat(scene["colors"]), "f"),
        block(_flat_indices(scene["indices"]), "I"),
    ]
    params = ctypes.create_string_buffer(pack_params(p), 96)
    size = p["width"] * p["height"] * 4
    out = ctypes.create_string_buffer(size)
    args = [a for buf, n in arrays for a in (buf, n)]
    result = fn(*args, params, out, size)
    stats = (result.w, result.h, result.hits, result.shadowed)
    return stats, out.raw


def probe_render(probe_path, scene):
    """Renders the scene in the C probe process; returns (stats tuple, rgba bytes)."""
    p = scene["params"]
    positions = _flat(scene["positions"])
    normals = None if scene.get("normals") is None else _flat(scene["normals"])
    colors = None if scene.get("colors") is None else _flat(scene["colors"])
    indices = _flat_indices(scene["indices"])
    size = p["width"] * p["height"] * 4
    counts = [len(positions), -1 if normals is None else len(normals),
              -1 if colors is None else len(colors), len(indices), size]
    blob = struct.pack("=5i", *counts) + pack_params(p)
    for values, code in ((positions, "f"), (normals or [], "f"), (colors or [], "f"), (indices, "I")):
        blob += struct.pack(f"={len(values)}{code}", *values)
    done = subprocess.run([probe_path, "render"], input=blob, capture_output=True, timeout=60,
                          check=True)
    return _STATS.unpack(done.stdout[:16]), done.stdout[16:]


def binding_render(scene, **overrides):
    """Renders the scene through mellarin.render with every parameter spelled out."""
    p = scene["params"]
    kwargs = dict(
        normals=scene.get("normals"), colors=scene.get("colors"), size=(p["width"], p["height"]),
        eye=p["eye"], target=p["target"], up=p["up"], fov=p["fov"], light=p["light"],
        ambient=p["ambient"], diffuse=p["diffuse"], base_color=p["base_color"],
        background=p["background"], shadows=p["shadows"],
    )
    kwargs.update(overrides)
    return mellarin.render(scene["positions"], scene["indices"], **kwargs)

