"""Finding and loading libmellarin_core, and declaring its three functions to ctypes.

Search order: the MELLARIN_CORE_LIBRARY environment variable (when set, it is the only place
tried, so a wrong path is reported rather than silently replaced by some other copy), a copy
next to this package, the library of the prefix this package was installed into by cmake
--install, the newest build of the source tree this package sits in, and finally the
system's library path.

Before a candidate is loaded, its NEEDED entries are read: one that needs a sanitizer runtime
which this process has not loaded would end the interpreter on loading, and is passed over.
After loading, kel_version() must match the package's version; another version is passed over
too. Every candidate passed over is named, with the reason, if nothing usable is found.
"""

import ctypes
import ctypes.util
import os
from pathlib import Path

from . import _elf
from ._program import build_tree_files, installed_library
from ._records import KelBoxInfo, KelRenderParams, KelRenderStats
from ._version import __version__

__all__ = ["ENV_VAR", "LibraryNotFoundError", "candidate_places", "load_library"]

ENV_VAR = "MELLARIN_CORE_LIBRARY"
_LIB_GLOB = "libmellarin_core.so*"
_BUILD_LIBRARY = "src/libmellarin_core.so"
_SYSTEM_NAMES = ("libmellarin_core.so.0", "libmellarin_core.so")


class LibraryNotFoundError(ImportError):
    """No loadable libmellarin_core was found; the message lists every place tried."""


def _package_copies(package_dir):
    return sorted(Path(package_dir).glob(_LIB_GLOB))


def candidate_places(environ, package_dir, system=True):
    """Returns the (description, name-or-path) pairs to try, in order."""
    explicit = environ.get(ENV_VAR)
    if explicit:
        return [(f"{ENV_VAR}={explicit}", explicit)]
    places = [("next to the package", str(p)) for p in _package_copies(package_dir)]
    installed = installed_library(package_dir)
    if installed is not None:
        places.append(("installed prefix", installed))
    places += [("build tree", str(p)) for p in build_tree_files(package_dir, _BUILD_LIBRARY)]
    if system:
        found = ctypes.util.find_library("mellarin_core")
        names = ([found] if found else []) + [n for n in _SYSTEM_NAMES if n != found]
        places += [("system library path", n) for n in names]
    return places


def _declare(lib):
    lib.kel_version.argtypes = []
    lib.kel_version.restype = ctypes.c_char_p
    f32 = ctypes.POINTER(ctypes.c_float)
    lib.kel_render_mesh_rgba.argtypes = [
        f32, ctypes.c_int32,  # positions
        f32, ctypes.c_int32,  # normals
        f32, ctypes.c_int32,  # colors
        ctypes.POINTER(ctypes.c_uint32), ctypes.c_int32,  # indices
        ctypes.POINTER(KelRenderParams),
        ctypes.POINTER(ctypes.c_uint8), ctypes.c_int32,  # rgba
    ]
    lib.kel_render_mesh_rgba.restype = KelRenderStats
    lib.kel_bake_box.argtypes = [ctypes.c_float, ctypes.c_float, ctypes.c_float]
    lib.kel_bake_box.restype = KelBoxInfo
    return lib


def _loaded_objects():
    """Names of the shared objects this process has mapped (from /proc/self/maps)."""
    try:
        with open("/proc/self/maps") as maps:
            return {os.path.basename(line.split()[-1]) for line in maps if "/" in line}
    except OSError:
        return set()


def _unloadable_runtime(name):
    """Why loading name would end the process, or None. Only a path can be read beforehand;
    a bare name for the system's loader is left to it."""
    if os.sep not in name:
        return None
    needed = _elf.needed_libraries(name)
    if not needed:
        return None
    missing = [r for r in _elf.sanitizer_runtimes(needed) if r not in _loaded_objects()]
    if missing:
        return (f"needs the sanitizer runtime {', '.join(missing)}, which this interpreter has "
                "not loaded (loading it would end the process); passed over")
    return None


def load_library(environ=None, package_dir=None, system=True, expected_version=__version__):
    """Loads the first usable library; returns (CDLL with declared functions, path)."""
    environ = os.environ if environ is None else environ
    package_dir = Path(__file__).parent if package_dir is None else package_dir
    places = candidate_places(environ, package_dir, system)
    tried = []
    for description, name in places:
        why_not = _unloadable_runtime(name)
        if why_not is not None:
            tried.append(f"  {description}: {name}: {why_not}")
            continue
        try:
            # CDLL (not PyDLL) releases the GIL for the length of every call.
            lib = _declare(ctypes.CDLL(name))
        except (OSError, AttributeError) as error:
            tried.append(f"  {description}: {name}: {error}")
            continue
        version = lib.kel_version().decode("ascii", "replace")
        if expected_version is not None and version != expected_version:
            tried.append(f"  {description}: {name}: version {version}, but this package is "
                         f"{expected_version}; passed over")
            continue
        return lib, name
    if not places:
        tried.append("  (no candidates)")
    raise LibraryNotFoundError(
        "mellarin: cannot load libmellarin_core. Tried:\n"
        + "\n".join(tried)
        + f"\nBuild it (target mellarin_core) and set {ENV_VAR} to the path of the .so."
    )
