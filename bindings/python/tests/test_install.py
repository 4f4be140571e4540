"""`pip install bindings/python` works offline and gives an importable, working package."""

import hashlib
import os
import shutil
import subprocess
import sys

import pytest

import mellarin
from conftest import PACKAGE_ROOT, run_python

PROBE_SCRIPT = (
    "import mellarin\n"
    "image, stats = mellarin.render([(-1, -1, 0), (1, -1, 0), (0, 1, 0)], [0, 1, 2],"
    " size=(16, 12), eye=(0, 0, 3), target=(0, 0, 0))\n"
    "print(mellarin.__file__)\n"
    "print(mellarin.library_path)\n"
    "print(stats.hit_pixels)\n"
)


def _pip_install(source, target):
    # pip builds in the source folder, so it gets a private copy of the package.
    copy = source / "mellarin-src"
    shutil.copytree(PACKAGE_ROOT, copy, ignore=shutil.ignore_patterns(
        "__pycache__", "tests", "examples", "build", "*.egg-info", "*.so*"))
    return copy, [
        sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
        "--no-index", "--no-cache-dir", "--disable-pip-version-check", "--target", str(target),
        str(copy),
    ]


@pytest.mark.parametrize("bundle_library", [False, True], ids=["plain", "with-library"])
def test_offline_pip_install(tmp_path, bundle_library):
    site = tmp_path / "site"
    copy, command = _pip_install(tmp_path, site)
    if bundle_library:
        # A library copied into the package before installing ships with it.
        shutil.copy(mellarin.library_path, copy / "mellarin" / "libmellarin_core.so")
    done = run_python(command[1:], cwd=tmp_path, PIP_NO_INDEX="1")
    assert done.returncode == 0, done.stdout + done.stderr
    assert (site / "mellarin" / "__init__.py").is_file()
    assert (site / "mellarin-0.1.0.dist-info").is_dir()

    env = {"PYTHONPATH": str(site)}
    if bundle_library:
        env[mellarin.ENV_VAR] = None  # must be found next to the installed package
    done = run_python(["-c", PROBE_SCRIPT], cwd=tmp_path, **env)
    assert done.returncode == 0, done.stderr
    module_file, library, hits = done.stdout.split()
    assert os.path.dirname(module_file) == str(site / "mellarin")
    if bundle_library:
        assert library == str(site / "mellarin" / "libmellarin_core.so")
    else:
        assert library == mellarin.library_path
    assert int(hits) > 0


INSTALLED_SCRIPT = (
    "import hashlib, sys\n"
    "sys.path.insert(0, sys.argv[1])\n"
    "import mellarin\n"
    "image, stats = mellarin.render_file(sys.argv[2], size=48, thumbnail=True)\n"
    "mesh = mellarin.load(sys.argv[2])\n"
    "print(mellarin.__file__)\n"
    "print(mellarin.library_path)\n"
    "print(mellarin.program_path())\n"
    "print(hashlib.sha256(bytes(image)).hexdigest(), mesh.triangle_count)\n"
)


def test_installed_prefix_from_a_clean_interpreter(tmp_path):
    """cmake --install puts the package into PREFIX/lib/python3/dist-packages, where it finds
    its own prefix's library and program with no environment variable at all."""
    build = os.environ.get("MELLARIN_BUILD_DIR")
    if not build:
        pytest.skip("MELLARIN_BUILD_DIR is not set (CTest sets it)")
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    site = prefix / "lib" / "python3" / "dist-packages"
    assert (site / "mellarin" / "py.typed").is_file()
    model = "/usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf"
    done = subprocess.run(["/usr/bin/python3", "-c", INSTALLED_SCRIPT, str(site), model],
                          env={}, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    module_file, library, program, result = done.stdout.strip().split("\n")
    assert module_file.startswith(str(site / "mellarin") + os.sep)
    assert library.startswith(str(prefix) + os.sep)
    assert program == str(prefix / "bin" / "mellarin-render")
    image, _ = mellarin.render_file(model, size=48, thumbnail=True)
    mesh = mellarin.load(model)
    assert result == f"{hashlib.sha256(bytes(image)).hexdigest()} {mesh.triangle_count}"
