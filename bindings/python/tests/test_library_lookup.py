"""Where the binding looks for libmellarin_core, in which order, and how it fails."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

import mellarin
from mellarin import _elf, _library
from conftest import PACKAGE_ROOT, run_python

LIB = Path(mellarin.library_path)


def _fake_package(root):
    package = root / "mellarin"
    shutil.copytree(PACKAGE_ROOT / "mellarin", package,
                    ignore=shutil.ignore_patterns("__pycache__", "*.so*"))
    return package


def test_environment_variable_is_the_only_place_when_set(tmp_path):
    places = _library.candidate_places({_library.ENV_VAR: "/x/libfoo.so"}, tmp_path)
    assert places == [(f"{_library.ENV_VAR}=/x/libfoo.so", "/x/libfoo.so")]


def test_order_package_then_build_tree_then_system(tmp_path):
    # A source-tree shape: <root>/include/mellarin_core.h, <root>/bindings/python/mellarin.
    (tmp_path / "include").mkdir()
    (tmp_path / "include" / "mellarin_core.h").write_text("")
    package = _fake_package(tmp_path / "bindings" / "python")
    next_to = package / "libmellarin_core.so.0"
    shutil.copy(LIB, next_to)
    built = tmp_path / "build-x" / "src" / "libmellarin_core.so"
    built.parent.mkdir(parents=True)
    shutil.copy(LIB, built)
    places = _library.candidate_places({}, package)
    assert [d for d, _ in places[:2]] == ["next to the package", "build tree"]
    assert places[0][1] == str(next_to) and places[1][1] == str(built)
    assert {d for d, _ in places[2:]} == {"system library path"}
    assert "libmellarin_core.so.0" in [n for _, n in places[2:]]
    lib, path = _library.load_library({}, package, system=False)
    assert path == str(next_to)
    assert lib.kel_version() == b"0.1.0"


def test_unloadable_candidates_are_skipped_and_reported(tmp_path):
    package = _fake_package(tmp_path)
    (package / "libmellarin_core.so").write_text("not a shared library")
    with pytest.raises(_library.LibraryNotFoundError) as caught:
        _library.load_library({}, package, system=False)
    message = str(caught.value)
    assert "next to the package" in message and str(package / "libmellarin_core.so") in message
    assert _library.ENV_VAR in message


def test_no_candidates_at_all(tmp_path):
    with pytest.raises(_library.LibraryNotFoundError, match="no candidates"):
        _library.load_library({}, _fake_package(tmp_path), system=False)


def test_import_fails_clearly_for_a_wrong_environment_path(tmp_path):
    missing = tmp_path / "nowhere" / "libmellarin_core.so"
    done = run_python(["-c", "import mellarin"], cwd=PACKAGE_ROOT,
                      **{_library.ENV_VAR: str(missing)})
    assert done.returncode != 0
    assert "LibraryNotFoundError" in done.stderr
    assert f"{_library.ENV_VAR}={missing}" in done.stderr


def test_import_finds_a_copy_next_to_the_package(tmp_path):
    package = _fake_package(tmp_path)
    shutil.copy(LIB, package / "libmellarin_core.so")
    done = run_python(["-c", "import mellarin; print(mellarin.library_path, mellarin.version())"],
                      cwd=tmp_path, **{_library.ENV_VAR: None})
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [str(package / "libmellarin_core.so"), "0.1.0"]


# --- candidates that must be passed over before or after loading --------------------------

_FAKE_LIBRARY = """
const char* kel_version(void) { return VERSION; }
int kel_render_mesh_rgba(void) { return 0; }
int kel_bake_box(void) { return 0; }
"""


def _compile_fake(target, version, *flags):
    compiler = shutil.which("gcc")
    if compiler is None:
        pytest.skip("gcc is needed to build stand-in libraries")
    target.parent.mkdir(parents=True, exist_ok=True)
    source = target.parent / "fake.c"
    source.write_text(_FAKE_LIBRARY)
    subprocess.run([compiler, "-shared", "-fPIC", f'-DVERSION="{version}"', *flags,
                    "-o", str(target), str(source)], check=True, capture_output=True)
    return target


def _source_tree(root):
    (root / "include").mkdir()
    (root / "include" / "mellarin_core.h").write_text("")
    return _fake_package(root / "bindings" / "python")


def test_needed_entries_are_read_without_loading(tmp_path):
    assert "libm.so.6" in _elf.needed_libraries(str(LIB))
    assert _elf.sanitizer_runtimes(_elf.needed_libraries(str(LIB))) == []
    asan = _compile_fake(tmp_path / "asan" / "libfake.so", "0.1.0", "-fsanitize=address")
    assert [n for n in _elf.sanitizer_runtimes(_elf.needed_libraries(str(asan)))
            if n.startswith("libasan.so")]
    (tmp_path / "text.so").write_text("not an ELF file")
    assert _elf.needed_libraries(str(tmp_path / "text.so")) is None
    # Truncated just past the program headers: the dynamic section is out of reach.
    (tmp_path / "cut.so").write_bytes(LIB.read_bytes()[:256])
    assert _elf.needed_libraries(str(tmp_path / "cut.so")) is None


def test_a_sanitizer_build_newest_in_the_tree_is_passed_over(tmp_path):
    package = _source_tree(tmp_path)
    good = tmp_path / "build-a" / "src" / "libmellarin_core.so"
    good.parent.mkdir(parents=True)
    shutil.copy(LIB, good)
    asan = _compile_fake(tmp_path / "build-z" / "src" / "libmellarin_core.so", "0.1.0",
                         "-fsanitize=address")
    later = good.stat().st_mtime + 60
    os.utime(asan, (later, later))
    assert [p for _, p in _library.candidate_places({}, package, system=False)][0] == str(asan)
    done = run_python(["-c", "import mellarin; print(mellarin.library_path)"], cwd=package.parent,
                      **{_library.ENV_VAR: None})
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str(good)
    # Alone, it is named with the reason rather than loaded.
    good.unlink()
    with pytest.raises(_library.LibraryNotFoundError, match="sanitizer runtime libasan"):
        _library.load_library({}, package, system=False)


def test_a_library_of_another_version_is_passed_over(tmp_path):
    package = _fake_package(tmp_path)
    _compile_fake(package / "libmellarin_core.so.0", "9.9.9")
    with pytest.raises(_library.LibraryNotFoundError) as caught:
        _library.load_library({}, package, system=False)
    assert "version 9.9.9, but this package is 0.1.0" in str(caught.value)
    lib, path = _library.load_library({}, package, system=False, expected_version="9.9.9")
    assert lib.kel_version() == b"9.9.9"
