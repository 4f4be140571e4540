"""Finding mellarin-render, the program that reads model files, and running it.

Model files are read by the program, never in this process: it imports each file in an
isolated child with its deadline, triangle budget and memory cap, so a hostile file can end
no Python process. The binding runs it with its output on a pipe (--format raw or mesh).

Search order: the MELLARIN_RENDER environment variable (when set, the only place tried), the
program of the prefix this package was installed into (cmake --install), the program of the
build the loaded library comes from, the newest build of the source tree this package sits
in, then PATH. The program must report the package's version.
"""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path
from typing import List, Optional, Sequence, Tuple

from ._version import __version__

try:
    from . import _installed  # written by cmake --install
except ImportError:
    _installed = None

__all__ = ["PROGRAM_ENV_VAR", "ProgramNotFoundError", "find_program", "run_program"]

PROGRAM_ENV_VAR = "MELLARIN_RENDER"
_PROGRAM_NAME = "mellarin-render"
_BUILD_PROGRAM = Path("tools") / "mellarin-render" / _PROGRAM_NAME


class ProgramNotFoundError(FileNotFoundError):
    """No usable mellarin-render was found; the message lists every place tried."""


def _installed_program(package_dir):
    relative = getattr(_installed, "PROGRAM", None)
    if not relative:
        return []
    return [("installed prefix", os.path.normpath(os.path.join(package_dir, relative)))]


def _build_of(library_path):
    """The build folder a library at BUILD/src/libmellarin_core.so* belongs to, or None."""
    if not library_path or os.sep not in str(library_path):
        return None
    library = Path(library_path).resolve()
    if library.parent.name != "src":
        return None
    return library.parent.parent


def build_tree_files(package_dir, relative):
    """The copies of a build's file (relative to its build folder) in the build folders of the
    source tree this package sits in (build*/ and build*/*/), the most recently built first:
    the one a developer just compiled."""
    # bindings/python/mellarin -> the repository root, recognised by the public header.
    root = Path(package_dir).resolve().parent.parent.parent
    if not (root / "include" / "mellarin_core.h").is_file():
        return []
    found = list(root.glob(f"build*/{relative}")) + list(root.glob(f"build*/*/{relative}"))
    return sorted(found, key=lambda p: p.stat().st_mtime, reverse=True)


def candidate_places(environ, package_dir, library_path=None, path=True):
    """The (description, path) pairs to try, in order."""
    explicit = environ.get(PROGRAM_ENV_VAR)
    if explicit:
        return [(f"{PROGRAM_ENV_VAR}={explicit}", explicit)]
    places = _installed_program(package_dir)
    build = _build_of(library_path)
    if build is not None:
        places.append(("the library's build", str(build / _BUILD_PROGRAM)))
    places += [("build tree", str(p)) for p in build_tree_files(package_dir, _BUILD_PROGRAM)]
    if path:
        found = shutil.which(_PROGRAM_NAME, path=environ.get("PATH", os.defpath))
        if found:
            places.append(("PATH", found))
    return places


def _program_version(program):
    """The version the program reports, or the reason it reports none."""
    try:
        done = subprocess.run([program, "--version"], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as error:
        return None, str(error)
    words = done.stdout.decode("utf-8", "replace").split()
    if done.returncode != 0 or len(words) < 2 or words[0] != _PROGRAM_NAME:
        return None, "does not answer --version as mellarin-render does"
    return words[1], None


_found: dict = {}


def find_program(environ=None, package_dir=None, library_path=None):
    """Path of the first usable mellarin-render; raises ProgramNotFoundError naming each place
    tried. The answer is kept for the environment and library it was found for."""
    environ = os.environ if environ is None else environ
    package_dir = Path(__file__).parent if package_dir is None else package_dir
    places = candidate_places(environ, package_dir, library_path)
    key = tuple(places)
    if key in _found:
        return _found[key]
    tried = []
    seen = set()
    for description, program in places:
        if program in seen:
            continue
        seen.add(program)
        if not os.path.isfile(program) or not os.access(program, os.X_OK):
            tried.append(f"  {description}: {program}: not an executable file")
            continue
        version, why_not = _program_version(program)
        if version is None:
            tried.append(f"  {description}: {program}: {why_not}")
            continue
        if version != __version__:
            tried.append(f"  {description}: {program}: version {version}, but this package "
                         f"is {__version__}; passed over")
            continue
        # Absolute, so that a change of the current folder does not lose it.
        program = os.path.abspath(program)
        _found[key] = program
        return program
    if not places:
        tried.append("  (no candidates)")
    raise ProgramNotFoundError(
        "mellarin: cannot find the program mellarin-render, which reads model files. Tried:\n"
        + "\n".join(tried)
        + f"\nBuild it (target mellarin-render), install it with cmake --install, or set "
        f"{PROGRAM_ENV_VAR} to its path."
    )


def run_program(program: str, args: Sequence[str]) -> Tuple[int, bytearray, str]:
    """Runs the program; returns (exit status, standard output, standard error).

    Standard error goes to a temporary file, so the program can never block on it while this
    process reads its output. A signal or an exception here ends the program too.
    """
    with tempfile.TemporaryFile() as errors:
        process = subprocess.Popen([program, *args], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=errors)
        try:
            # Read into one growing bytearray, so the arrays made from it are writable and
            # the output is copied once.
            output = bytearray()
            for block in iter(lambda: process.stdout.read1(1 << 20), b""):
                output += block
            process.wait()
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()
        errors.seek(0)
        text = errors.read().decode("utf-8", "replace")
    return process.returncode, output, text


def error_lines(stderr: str) -> List[str]:
    """The program's messages, without its name in front."""
    prefix = f"{_PROGRAM_NAME}: "
    return [line[len(prefix):] if line.startswith(prefix) else line
            for line in stderr.splitlines() if line.strip()]


def installed_library(package_dir=None) -> Optional[str]:
    """The library of the prefix this package was installed into, when it was."""
    relative = getattr(_installed, "LIBRARY", None)
    if not relative:
        return None
    package_dir = Path(__file__).parent if package_dir is None else package_dir
    return os.path.normpath(os.path.join(package_dir, relative))
