#!/usr/bin/env python3
"""Runs the README's code blocks, in order, as a reader following it would.

The tracked files are copied into a scratch folder and every block runs there, with HOME in
the scratch folder too, so nothing is written into the checkout or the user's home. How the
blocks are taken:

- ``sh``: run, all of them in one bash session (so an ``export`` holds for the blocks after it),
  with ``set -euo pipefail``, each from the top of the tree;
- ``python``: run with python3 in that session's environment;
- a block after ``<!-- readme: file PATH -->`` is written to PATH (then run by a later block);
- a ``text`` block after ``<!-- readme: expect -->`` is what the block before it must print,
  line for line, any figure followed by ``ms`` or ``s`` (a time) taken as it comes and ``~N``
  standing for a whole number within 5 % of N (a size that moves a little with every change
  to the code); after ``<!-- readme: expect some -->`` its lines must be among the lines
  printed, in that order;
- a block after ``<!-- readme: not run: WHY -->`` is only checked: bash must parse it and the
  files and folders it names must exist. These are the whole suite and its builds, which the
  stages of tests/run-all.sh run themselves;
- ``js``: run under Node as a module in a folder where ``mellarin`` is the package in
  bindings/js (the README builds its module before);
- ``html``: a page for a browser, not run; the package files it imports must exist.
- Other ``text`` blocks are not commands (a synopsis) and are left alone.

A picture in docs/ that the blocks also write into out/ under its name (the ones the README
shows) must be byte for byte what they wrote.

Before the blocks run, the scratch folder gets the files the README's examples name that a
reader brings along: ``model.stl`` and ``model.glb`` (a tetrahedron), ``model.obj`` and a
``models/`` tree of sample meshes.

Usage: run_readme.py [--work DIR] [--keep]
"""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MARKER = re.compile(r"^<!-- readme: (expect|expect some|file (\S+)|not run: .+) -->$")
FENCE = re.compile(r"^```(\w*)\s*$")
TIME = re.compile(r"\b\d+(\.\d+)? (ms|s)\b")


class Block:
    def __init__(self, lang, text, line, marker):
        self.lang, self.text, self.line, self.marker = lang, text, line, marker

    def where(self):
        return f"README.md:{self.line}"


def parse(readme):
    blocks, lines = [], readme.read_text().splitlines()
    i, marker = 0, None
    while i < len(lines):
        m = MARKER.match(lines[i].strip())
        if m:
            marker = m.group(1)
            i += 1
            continue
        fence = FENCE.match(lines[i])
        if fence:
            start = i + 1
            j = start
            while j < len(lines) and not lines[j].startswith("```"):
                j += 1
            if j == len(lines):
                sys.exit(f"README.md:{i + 1}: code block never closed")
            blocks.append(Block(fence.group(1), "\n".join(lines[start:j]) + "\n", i + 1, marker))
            i = j + 1
        else:
            i += 1
        if lines[i - 1].strip():
            marker = None
    return blocks


def copy_tree(work):
    src = work / "src"
    files = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], capture_output=True,
                           check=True).stdout.decode().split("\0")
    for name in filter(None, files):
        path = ROOT / name
        if not path.is_file():
            continue  # deleted in the working tree
        dest = src / name
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(path, dest, follow_symlinks=False)
    return src


TETRAHEDRON = ([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)],
               [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)])


def tetrahedron_stl(path):
    corners, faces = TETRAHEDRON
    data = bytearray(80) + struct.pack("<I", len(faces))
    for face in faces:
        data += struct.pack("<3f", 0, 0, 0)
        for k in face:
            data += struct.pack("<3f", *corners[k])
        data += b"\0\0"
    path.write_bytes(bytes(data))


def tetrahedron_glb(path):
    """The tetrahedron as a binary glTF: one mesh of positions and indices."""
    positions = struct.pack("<12f", *[c for corner in TETRAHEDRON[0] for c in corner])
    indices = struct.pack("<12H", *[k for face in TETRAHEDRON[1] for k in face])
    binary = positions + indices
    document = {
        "asset": {"version": "2.0"},
        "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "buffers": [{"byteLength": len(binary)}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(positions)},
                        {"buffer": 0, "byteOffset": len(positions), "byteLength": len(indices)}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 1]},
                      {"bufferView": 1, "componentType": 5123, "count": 12, "type": "SCALAR"}],
    }
    text = json.dumps(document).encode()
    text += b" " * (-len(text) % 4)
    chunks = (struct.pack("<I4s", len(text), b"JSON") + text +
              struct.pack("<I4s", len(binary), b"BIN\0") + binary)
    path.write_bytes(struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks)


def add_fixtures(src):
    tetrahedron_stl(src / "model.stl")
    tetrahedron_glb(src / "model.glb")
    shutil.copy2(src / "tools/mellarin-render/tests/pictures/block_on_plate.obj", src / "model.obj")
    pictures = src / "tools/mellarin-render/tests/pictures"
    for dest, original in [("scans/bunny.ply", src / "tools/samples/bunny.ply"),
                           ("parts/flipped_normals.ply", pictures / "flipped_normals.ply"),
                           ("parts/block_on_plate.obj", pictures / "block_on_plate.obj")]:
        (src / "models" / dest).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(original, src / "models" / dest)


def named_paths(text):
    """Paths of this repository a command names (words with a slash whose first part exists
    at the top of the tree), for the blocks that are only checked."""
    for word in re.findall(r"[\w.\-/<>]+", text):
        first = word.split("/")[0]
        if first and "<" not in word and "/" in word and (ROOT / first).exists():
            yield word.rstrip(".")


def check_only(block):
    if block.lang == "sh":
        done = subprocess.run(["bash", "-n"], input=block.text, text=True, capture_output=True)
        if done.returncode != 0:
            return f"{block.where()}: bash cannot parse it: {done.stderr.strip()}"
    for path in named_paths(block.text):
        if not (ROOT / path).exists():
            return f"{block.where()}: names {path}, which does not exist"
    return None


def expect_check(name, expected, output_file, some):
    """Shell code that compares a block's output (in output_file) with the expected text."""
    return (f"{sys.executable} {Path(__file__).resolve()} --compare {output_file} {expected} "
            f"--label {name}{' --some' if some else ''}\n")


APPROXIMATE = re.compile(r"~(\d+)")


def line_matches(line, want):
    """A line of output against one of the README's: equal, but where the README writes ~N any
    whole number within 5 % of N (a size that moves a little with every change to the code)."""
    if "~" not in want:
        return line == want
    pattern = "".join(r"(\d+)" if i % 2 else re.escape(part)
                      for i, part in enumerate(APPROXIMATE.split(want)))
    m = re.fullmatch(pattern, line)
    return bool(m) and all(abs(int(got) - int(n)) <= 0.05 * int(n)
                           for got, n in zip(m.groups(), APPROXIMATE.findall(want)))


def is_subsequence(want, lines):
    it = iter(lines)
    return all(any(line_matches(line, w) for line in it) for w in want)


def compare(actual_file, expected_file, label, some):
    actual = Path(actual_file).read_text().splitlines()
    expected = Path(expected_file).read_text().splitlines()
    norm = [TIME.sub("<time>", line) for line in actual]
    want = [TIME.sub("<time>", line) for line in expected]
    if some:
        same = is_subsequence(want, norm)
    else:
        same = len(norm) == len(want) and all(map(line_matches, norm, want))
    if not same:
        print(f"{label}: the output differs from the README's (update the README or the "
              f"code)", file=sys.stderr)
        if some:
            print("README: these lines, in this order, among the output:", *expected,
                  sep="\n  ", file=sys.stderr)
            print("the output's lines like them:",
                  *[line for line in actual if any(line[:12] == w[:12] for w in expected)],
                  sep="\n  ", file=sys.stderr)
        else:
            print("README:", *expected, sep="\n  ", file=sys.stderr)
            print("now:", *actual, sep="\n  ", file=sys.stderr)
        return 1
    return 0


def session_script(blocks, work):
    """One bash script that runs the blocks in order."""
    parts = ["set -euo pipefail\ntop=$PWD\n"]
    previous_output = None
    for n, block in enumerate(blocks):
        marker = block.marker or ""
        label = block.where()
        if marker.startswith("expect"):
            if previous_output is None:
                sys.exit(f"{label}: an expected output with no block before it")
            expected = work / f"expected.{n}"
            expected.write_text(block.text)
            parts.append(expect_check(label, expected, previous_output, marker == "expect some"))
            previous_output = None
            continue
        if marker.startswith("file "):
            target = marker.split(" ", 1)[1]
            body = work / f"file.{n}"
            body.write_text(block.text)
            parts.append(f"mkdir -p \"$(dirname '{target}')\" && cp '{body}' '{target}'\n")
            continue
        if block.lang == "html":
            for module in re.findall(r"from '\./mellarin/([\w./]+)'", block.text):
                parts.append(f"test -f 'bindings/js/lib/{module}' || "
                             f"{{ echo '{label}: imports {module}, not in the package'; exit 1; }}\n")
            continue
        if marker.startswith("not run") or block.lang not in ("sh", "python", "js"):
            continue
        output = work / f"output.{n}"
        parts.append(f"echo '=== {label}'\n")
        if block.lang == "sh":
            # Every block starts from the top of the tree, as the README says.
            parts.append(f"{{\n{block.text}}} > >(tee '{output}') 2>&1\ncd \"$top\"\n")
        elif block.lang == "python":
            script = work / f"block.{n}.py"
            script.write_text(block.text)
            parts.append(f"python3 '{script}' > >(tee '{output}') 2>&1\n")
        else:
            # A module of its own, beside the README's model.stl, that imports the package.
            app = work / f"js.{n}"
            (app / "node_modules").mkdir(parents=True)
            (app / "block.mjs").write_text(block.text)
            parts.append(f"ln -s \"$PWD/bindings/js\" '{app}/node_modules/mellarin' && "
                         f"cp model.stl '{app}/'\n")
            parts.append(f"(cd '{app}' && node block.mjs) > >(tee '{output}') 2>&1\n")
        # Waits for tee, so the output file is complete before it is compared.
        parts.append("wait $! 2>/dev/null || true\n")
        previous_output = output
    return "".join(parts)


def run_blocks(blocks, work):
    failures = [problem for block in blocks if (block.marker or "").startswith("not run")
                for problem in [check_only(block)] if problem]
    for block in blocks:
        if not block.marker and block.lang in ("c", "cpp", "console", "bash", "shell"):
            failures.append(f"{block.where()}: a {block.lang} block, which this script does not "
                            f"run: write sh, or mark it (see the top of {Path(__file__).name})")
    src = copy_tree(work)
    add_fixtures(src)
    home = work / "home"
    home.mkdir()
    # Debian's interpreter, the one the python3-* packages serve, as a reader on Debian has it.
    tools = work / "bin"
    tools.mkdir()
    os.symlink("/usr/bin/python3", tools / "python3")
    env = dict(os.environ, HOME=str(home), PATH=f"{tools}:{os.environ['PATH']}")
    env.pop("MELLARIN_CORE_LIBRARY", None)
    env.pop("PYTHONPATH", None)
    script = work / "session.sh"
    script.write_text(session_script(blocks, work))
    done = subprocess.run(["bash", str(script)], cwd=src, env=env, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        failures.append(f"the README's commands failed (exit {done.returncode}); "
                        f"the last '===' line above names the block")
    # The pictures the README shows from docs/ are the ones its own commands make.
    for shown in sorted((src / "docs").glob("*.png")):
        made = src / "out" / shown.name
        if made.exists() and made.read_bytes() != shown.read_bytes():
            failures.append(f"docs/{shown.name} is not what the README's commands give now "
                            f"({made}); if the change is meant, copy that over it")
    written = sorted(str(p.relative_to(src)) for p in (src / "docs").rglob("*")
                     if p.stat().st_mtime > script.stat().st_mtime)
    if written:
        failures.append(f"the README's commands wrote into docs/: {', '.join(written)}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--compare", nargs=2)
    parser.add_argument("--label")
    parser.add_argument("--some", action="store_true")
    args = parser.parse_args()
    if args.compare:
        return compare(*args.compare, args.label, args.some)
    blocks = parse(ROOT / "README.md")
    work = Path(args.work) if args.work else Path(tempfile.mkdtemp(prefix="readme-"))
    if args.work:
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
    failures = ["interrupted"]
    try:
        failures = run_blocks(blocks, work)
    finally:
        # Kept after a failure, so that what the commands wrote can be looked at.
        if not args.keep and not args.work and not failures:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print(f"the copy the commands ran in, with what they wrote: {work / 'src'}",
              file=sys.stderr)
    print(f"README: {len(blocks)} code blocks, {'failed' if failures else 'all good'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
