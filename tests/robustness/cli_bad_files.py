#!/usr/bin/python3
"""mellarin-render over every file of a model collection and over damaged copies of a few
good files, each run with a time bound. Every run must end with exit status 0 (a PNG
written) or 1 (exactly one line on stderr saying why); a signal, a hang, another status or any
sanitizer report fails the test. Meant for the sanitizer build, where a fault inside the
program shows as a report instead of going unnoticed.

The one exception: the program imports in a child process precisely because the importer
library can crash or run out of memory on hostile files. A sanitizer report from that child
whose faulting frame lies inside the importer library, or that says the child reached its
memory cap, is the crash the isolation exists for; it is counted and listed, and the run still
has to end with status 1 and one line. Reports are written unsymbolized and symbolized here; a
run whose report was cut short (its writer stopped on the way) is run again, never judged.

Small files that claim far more than they hold (crafted_claims.py) are run too, each held to
its own figures besides: its exit status, the line it must say, and bounds on its time and
peak memory.

Usage: cli_bad_files.py PROGRAM MODELS_DIR WORK_DIR [--jobs N] [--timeout SECONDS]
"""
import argparse
import concurrent.futures
import glob
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import crafted_claims
import sanitizer_reports

# Good files of different formats, text and binary, whose damaged copies are rendered too.
DAMAGE_SOURCES = [
    "STL/Spider_binary.stl",
    "STL/triangle.stl",
    "PLY/cube_binary.ply",
    "OBJ/box.obj",
    "OFF/Cube.off",
    "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
    "3DS/fels.3ds",
    "Collada/duck.dae",
]
TRUNCATE_FRACTIONS = [0.0, 0.25, 0.5, 0.75, 0.99]
FLIPPED_COPIES = 8

# Small pictures, no supersampling and no shadows keep a run of the reference renderer short
# even for models of many thousand triangles; the import path is the one under test.
# The import bound is generous so that on a loaded machine a slow import still ends with its
# own result (or report) instead of being cut off.
RENDER_ARGS = ["-s", "24", "--ssaa", "1", "--no-shadows", "-j", "1", "--import-timeout", "60"]
# Runs of one file before a report that keeps being cut short counts as a failure.
REPORT_ATTEMPTS = 3
RUN_AGAIN = []  # a file once for each run of it whose report was cut short

SANITIZER_MARKERS = ("Sanitizer", "runtime error:")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def contained_importer_crash(report):
    """A report of the import child that the isolation exists for: a fault inside the importer
    library, or the child's memory cap reached (a file claiming more data than it holds),
    wherever the allocation was made and whether or not the report has a stack."""
    return sanitizer_reports.is_importer_fault(report) or sanitizer_reports.is_memory_cap(report)


def damaged_copies(models, work):
    """Truncated and bit-flipped copies, the same on every run (fixed seed)."""
    rng = random.Random(20240607)
    folder = os.path.join(work, "damaged")
    os.makedirs(folder, exist_ok=True)
    copies = []
    for relative in DAMAGE_SOURCES:
        path = os.path.join(models, relative)
        if not os.path.isfile(path):
            sys.exit(f"missing source file {path}: update DAMAGE_SOURCES")
        with open(path, "rb") as f:
            data = f.read()
        stem, ext = os.path.splitext(os.path.basename(path))
        variants = [(f"cut{int(fraction * 100)}", data[: int(len(data) * fraction)])
                    for fraction in TRUNCATE_FRACTIONS]
        variants.append(("cut1byte", data[:-1]))
        for copy in range(FLIPPED_COPIES):
            flipped = bytearray(data)
            for _ in range(rng.randint(1, 16)):
                bit = rng.randrange(len(flipped) * 8)
                flipped[bit // 8] ^= 1 << (bit % 8)
            variants.append((f"flip{copy}", bytes(flipped)))
        for label, content in variants:
            target = os.path.join(folder, f"{stem}.{label}{ext}")
            with open(target, "wb") as f:
                f.write(content)
            copies.append(target)
    return copies


# --- crafted files: odd names, odd places and small files that expand --------------------
# Kept apart from the damaged copies above; each is built here, so the sweep needs nothing
# beyond the model collection.

_TRIANGLE_OBJ = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
_BROKEN_OBJ = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"


def _nested_instances_gltf(levels, children):
    """A glTF whose nodes reuse one child node at every level: a few hundred bytes that expand
    to children ** levels copies of a 12-triangle box."""
    import base64
    import json
    import struct
    corners = [(x, y, z) for x in (0, 1) for y in (0, 1) for z in (0, 1)]
    faces = [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
             2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3]
    data = b"".join(struct.pack("<3f", *c) for c in corners)
    data += b"".join(struct.pack("<H", i) for i in faces)
    nodes = [{"mesh": 0}]
    for level in range(levels):
        nodes.append({"children": [level] * children, "translation": [1.5, 0, 0]})
    gltf = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [levels]}],
        "nodes": nodes,
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," +
                            base64.b64encode(data).decode("ascii")}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 96},
                        {"buffer": 0, "byteOffset": 96, "byteLength": 72}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 8, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 1]},
                      {"bufferView": 1, "componentType": 5123, "count": 36, "type": "SCALAR"}],
    }
    return json.dumps(gltf).encode("ascii")


def crafted_inputs(work):
    """Files whose names must stay on one line of output (newlines, escape sequences, quotes),
    names as long as a folder allows, a model misnamed as a picture, an empty file, and small
    files that expand through reused nodes."""
    folder = os.path.join(work, "crafted")
    os.makedirs(folder, exist_ok=True)
    contents = [
        ("new\nline.obj", _TRIANGLE_OBJ),
        ("new\nline-broken.obj", _BROKEN_OBJ),
        ("esc\x1b[2J\x07ape.obj", _BROKEN_OBJ),
        ("tab\tand \"quote\" \\.obj", _TRIANGLE_OBJ),
        ("n" * 245 + ".obj", _TRIANGLE_OBJ),
        ("n" * 244 + "b.obj", _BROKEN_OBJ),
        ("model.png", _TRIANGLE_OBJ),
        ("empty.stl", b""),
        ("nested-4x10.gltf", _nested_instances_gltf(4, 10)),
        ("nested-5x10.gltf", _nested_instances_gltf(5, 10)),
        ("nested-7x10.gltf", _nested_instances_gltf(7, 10)),
        # References out of the model's folder, refused in one line.
        ("escape-buffer.gltf", _nested_instances_gltf(0, 1).replace(
            b"data:application/octet-stream;base64,", b"../../../../../../etc/passwd#")),
        ("escape-material.obj", b"mtllib ../../../../../../etc/passwd\n" + _TRIANGLE_OBJ),
        # Points only, lines only; a binary STL whose count claims more than the file holds,
        # and one with corners at infinity.
        ("points-only.obj", b"v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n"),
        ("lines-only.obj", b"v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3 1\n"),
        ("short-count.stl", b"\0" * 80 + struct.pack("<I", 1000000) + b"\0" * 50),
        ("infinite.stl", b"\0" * 80 + struct.pack("<I", 1) + struct.pack("<3f", 0, 0, 1) +
         struct.pack("<9f", 0, 0, 0, float("inf"), 0, 0, 0, 1, 0) + b"\0\0"),
    ]
    paths = []
    for name, content in contents:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(content)
        paths.append(path)
    return paths


def run_one(program, path, work, index, timeout, claim=None):
    """Returns (problem or None, whether an importer crash was contained). A run that leaves
    a report cut short (the child stopped while writing it) is run again; only whole reports
    are judged. A crafted claim's run is also held to its figures."""
    for attempt in range(1, REPORT_ATTEMPTS + 1):
        outcome = run_attempt(program, path, work, f"{index}-{attempt}", index, timeout, claim)
        if outcome is not None:
            return outcome
        RUN_AGAIN.append(path)
    return (f"the sanitizer report was cut short in each of {REPORT_ATTEMPTS} runs: see "
            f"{os.path.join(work, 'reports', str(index))}-*"), False


def run_measured(command, env, timeout):
    """Runs command with stdout discarded; returns (pid, exit code, stderr, seconds, peak
    resident MiB of the process and the children it waited for), or None past the timeout."""
    with tempfile.TemporaryFile() as err:
        start = time.monotonic()
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=err)
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() - start > timeout:
                process.kill()
                os.wait4(process.pid, 0)
                process.returncode = -9
                return None
            time.sleep(0.02)
        process.returncode = os.waitstatus_to_exitcode(status)
        seconds = time.monotonic() - start
        err.seek(0)
        stderr = err.read().decode("utf-8", "replace")
    return process.pid, process.returncode, stderr, seconds, usage.ru_maxrss / 1024.0


def run_attempt(program, path, work, tag, index, timeout, claim=None):
    """One run; None if a report in it is not whole."""
    output = os.path.join(work, "out", f"{index}.png")
    if os.path.exists(output):
        os.remove(output)
    # Reports go to files, one per process, wherever the program sends its children's stderr,
    # unsymbolized so that writing one takes no time (they are symbolized here afterwards).
    # The sanitizers' own exit status is 1 by default, which would pass for a rejected file.
    reports = os.path.join(work, "reports", tag)
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") +
                           f":exitcode=86:log_path={reports}:{sanitizer_reports.UNSYMBOLIZED}")
    env["UBSAN_OPTIONS"] = (env.get("UBSAN_OPTIONS", "") + f":halt_on_error=1:exitcode=87:"
                            f"log_path={reports}:{sanitizer_reports.UNSYMBOLIZED}")
    extra = claim.args if claim is not None else []
    measured = run_measured([program, path, "-o", output] + RENDER_ARGS + extra, env, timeout)
    if measured is None:
        return f"no result within {timeout} s", False
    pid, returncode, stderr, seconds, memory_mb = measured
    contained = False
    for report_file in sorted(glob.glob(reports + ".*")):
        with open(report_file, errors="replace") as f:
            report = sanitizer_reports.symbolize(f.read())
        if not sanitizer_reports.has_report(report):
            continue  # statistics of suppressed leaks only
        if not sanitizer_reports.is_whole(report):
            return None
        # Report files are named by process id: only the import child may report a fault,
        # and only one inside the importer library or its running into the memory cap.
        from_child = not report_file.endswith(f".{pid}")
        if not (from_child and contained_importer_crash(report)):
            return "sanitizer report:\n" + report, False
        contained = True
    if contained:
        # The one line the sanitizer writes to stderr even with log_path set; the program
        # may pass it on as the child's last words.
        stderr = stderr.replace("AddressSanitizer:DEADLYSIGNAL\n", "")
        stderr = stderr.replace("AddressSanitizer:DEADLYSIGNAL", "")
    problem = check_exit(returncode, stderr, output)
    if problem is None and claim is not None:
        problem = check_claim(claim, returncode, stderr, seconds, memory_mb)
    if claim is not None:
        CLAIM_FIGURES.append((path, returncode, seconds, memory_mb))
    return problem, contained


CLAIM_FIGURES = []  # (path, status, seconds, MiB) of each crafted claim's run


def check_claim(claim, returncode, stderr, seconds, memory_mb):
    """A crafted claim's figures: its status, its line, its time and memory."""
    if returncode != claim.status:
        return f"exit status {returncode}, expected {claim.status}: {stderr!r}"
    lines = stderr.splitlines()
    if claim.says is None and lines:
        return f"expected nothing on stderr: {stderr!r}"
    if claim.says is not None and not any(claim.says in line for line in lines):
        return f"no line says {claim.says!r}: {stderr!r}"
    if returncode == 0 and any(": warning: " not in line for line in lines):
        return f"a picture with lines that are no warnings: {stderr!r}"
    if seconds > claim.seconds:
        return f"took {seconds:.1f} s, more than {claim.seconds} s"
    if memory_mb > claim.memory_mb:
        return f"took {memory_mb:.0f} MiB, more than {claim.memory_mb} MiB"
    return None


def check_exit(returncode, stderr, output):
    if any(marker in stderr for marker in SANITIZER_MARKERS):
        return "sanitizer report:\n" + stderr
    if returncode < 0:
        return f"killed by signal {-returncode}: {stderr}"
    if returncode == 0:
        if not os.path.isfile(output):
            return "exit status 0 without a picture"
        with open(output, "rb") as f:
            if f.read(8) != PNG_SIGNATURE:
                return "exit status 0 with a file that is not a PNG"
        return None
    if returncode != 1:
        return f"exit status {returncode}: {stderr}"
    lines = stderr.splitlines()
    if len(lines) != 1 or not lines[0].strip():
        return f"exit status 1 without a one-line message: {stderr!r}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("models")
    parser.add_argument("work")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--timeout", type=float, default=300.0)
    args = parser.parse_args()

    if not os.path.isdir(args.models):
        sys.exit(f"model collection {args.models} not found (Debian package assimp-testmodels)")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(os.path.join(args.work, "out"))
    files = sorted(os.path.join(root, name) for root, _, names in os.walk(args.models)
                   for name in names)
    files += damaged_copies(args.models, args.work)
    files += crafted_inputs(args.work)
    claims = {case.path: case for case in crafted_claims.make_cases(
        os.path.join(args.work, "claims"))}
    files += list(claims)

    os.makedirs(os.path.join(args.work, "reports"))

    failures = []
    contained = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = pool.map(lambda item: run_one(args.program, item[1], args.work, item[0],
                                                args.timeout, claims.get(item[1])),
                           enumerate(files))
        for path, (problem, importer_crashed) in zip(files, results):
            if problem is not None:
                failures.append((path, problem))
            if importer_crashed:
                contained.append(path)
    rendered = sum(os.path.isfile(os.path.join(args.work, "out", f"{index}.png"))
                   for index in range(len(files)))
    for path, status, seconds, memory_mb in sorted(CLAIM_FIGURES):
        print(f"claim {os.path.basename(path)}: status {status}, {seconds:.2f} s, "
              f"{memory_mb:.0f} MiB")
    for path in contained:
        print(f"importer crash contained: {path}")
    for path in RUN_AGAIN:
        print(f"report cut short, run again: {path}")
    for path, problem in failures:
        print(f"FAIL {path}: {problem}")
    print(f"{len(files)} files: {rendered} rendered, {len(files) - rendered} rejected "
          f"({len(contained)} of them importer crashes), {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
