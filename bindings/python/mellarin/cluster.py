"""mellarin-render's batches on a Dask cluster: the same pictures, under the same names.

    python3 -m mellarin.cluster [--scheduler ADDRESS] [--workers N] [--chunk-size N]
        [mellarin-render's picture and batch options] INPUT...

With --scheduler it uses a running Dask scheduler and its workers; without, it starts a local
cluster of --workers single-threaded worker processes (default: one per core). Every picture is
made by mellarin-render itself, run by the workers on chunks of the list, so the pictures are
byte for byte those one `mellarin-render OPTIONS INPUT...` on one machine writes:

- the names are the program's: they are decided once for the whole list (--format names), so
  two inputs that would clash are refused before anything is rendered, and every chunk names
  its pictures below the same folder (--base);
- each picture is written to a temporary file and renamed into place by the program, so a
  killed worker leaves no torn picture; its chunks are run again elsewhere under the same
  names, and its renderer is killed with it;
- a file that fails is reported once, in the program's words; only a worker that dies is
  retried, by Dask, a bounded number of times;
- --report FILE gets the program's report lines (input, output, status, error, triangles,
  milliseconds) as chunks end, with the names as they were given; --skip-existing resumes.

Inputs, --out-dir and --base must be reachable under the same paths on every worker (a shared
folder); each worker needs this package and mellarin-render installed.
"""

import argparse
import json
import math
import os
import sys
import tempfile
import time
import uuid
from typing import Dict, List, Optional, Sequence, Tuple

import mellarin
from mellarin import _chunk, _program

_PROGRAM = "mellarin.cluster"

# mellarin-render's options that shape the pictures or bound each file, passed to it as given
# (it checks their values): (names, takes a value).
PICTURE_OPTIONS = [
    (("-s", "--size"), True), (("--view",), True), (("--views",), True), (("--eye",), True), (("--target",), True),
    (("--up",), True), (("--fov",), True), (("--light",), True), (("--color",), True),
    (("--background",), True), (("--ambient",), True), (("--fill",), True),
    (("--diffuse",), True), (("--shadows",), False), (("--no-shadows",), False),
    (("--transparent",), False), (("--ssaa",), True), (("--normals",), True),
    (("--crease",), True), (("--up-axis",), True), (("--allow-empty",), False),
    (("-q", "--quiet"), False), (("--allow-read",), True), (("--deadline",), True),
    (("--import-timeout",), True), (("--import-memory",), True), (("--max-triangles",), True),
]
# The program's batch options this module handles itself, and those that make no sense here.
BATCH_OPTIONS = ["--out-dir", "--flat", "--tree", "--base", "--files-from", "--files-from0",
                 "--skip-existing", "--report"]
NOT_FOR_A_CLUSTER = ["-o", "--output", "-j", "--jobs", "--thumbnail", "--format", "--stats",
                     "-h", "--help", "--version"]


class _Passed(argparse.Action):
    """Collects a program option, in order, as the program will be given it."""

    def __call__(self, parser, namespace, values, option_string=None):
        passed = getattr(namespace, "passed", None) or []
        canonical = self.option_strings[-1]
        passed.append(f"{canonical}={values}" if self.nargs is None else canonical)
        namespace.passed = passed


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=f"python3 -m {_PROGRAM}", allow_abbrev=False,
        description="Renders model files on a Dask cluster with mellarin-render: the "
                    "pictures and names one mellarin-render run on one machine writes.")
    cluster = parser.add_argument_group("cluster")
    cluster.add_argument("--scheduler", metavar="ADDRESS",
                         help="a running Dask scheduler (tcp://HOST:8786); default: a local "
                              "cluster of --workers processes")
    cluster.add_argument("--workers", type=int, metavar="N",
                         help="worker processes of the local cluster, one thread each "
                              "(default: the cores)")
    cluster.add_argument("--chunk-size", type=int, metavar="N",
                         help="files per task, in the order given (default: chunks that shrink as "
                              "the run goes on, largest files first)")
    batch = parser.add_argument_group(
        "batch", "as mellarin-render's (see mellarin-render --help), for the whole list")
    batch.add_argument("--out-dir", metavar="DIR", default="")
    layout = batch.add_mutually_exclusive_group()
    layout.add_argument("--flat", action="store_true")
    layout.add_argument("--tree", action="store_true")
    batch.add_argument("--base", metavar="DIR")
    batch.add_argument("--files-from", metavar="FILE", action="append", default=[])
    batch.add_argument("--files-from0", metavar="FILE", action="append", default=[])
    batch.add_argument("--skip-existing", action="store_true")
    batch.add_argument("--report", metavar="FILE")
    picture = parser.add_argument_group(
        "picture and limits", "passed to mellarin-render as given; see mellarin-render --help")
    for names, takes_value in PICTURE_OPTIONS:
        picture.add_argument(*names, action=_Passed, dest="passed", default=[],
                             nargs=None if takes_value else 0,
                             metavar=names[-1].lstrip("-").upper() if takes_value else None)
    parser.add_argument("inputs", nargs="*", metavar="INPUT")
    return parser


# --- names ---------------------------------------------------------------------------------


def _fail(message: str, status: int):
    print(f"{_PROGRAM}: {message}", file=sys.stderr)
    sys.exit(status)


def _program_words(stderr: str) -> str:
    lines = _program.error_lines(stderr)
    return lines[-1] if lines else "failed"


def _start_names(program: str, args, naming: List[str]):
    """Starts the --format names run over the whole list in a thread, so that it runs while
    Dask is imported; _names() waits for it."""
    import subprocess
    import threading

    lists = [x for path in args.files_from for x in ("--files-from", path)]
    lists += [x for path in args.files_from0 for x in ("--files-from0", path)]
    command = [program, *args.passed, *naming, *lists, "--format=names", "--", *args.inputs]
    done: Dict[str, object] = {}

    def run():
        try:
            done["run"] = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError as error:
            done["error"] = error

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread, done


def _names(started) -> List[Tuple[str, str]]:
    """The (input, picture) pairs of the whole run, as mellarin-render names them."""
    thread, done = started
    thread.join()
    if "error" in done:
        _fail(f"mellarin-render: {done['error'].strerror}", 1)
    run = done["run"]
    if run.returncode != 0:
        _fail(_program_words(run.stderr.decode("utf-8", "replace")),
              2 if run.returncode == 2 else 1)
    pairs = []
    for line in run.stdout.splitlines():
        entry = json.loads(line)
        pairs.append((entry["input"], entry["output"]))
    return pairs


def _elements(path: str) -> List[str]:
    return [part for part in os.path.normpath(path).split(os.sep) if part]


def _common_folder(absolute_inputs: Sequence[str]) -> str:
    """The folder below which the program names a run's pictures when it is given no --base:
    the longest run of leading folders all inputs share."""
    common = _elements(os.path.dirname(os.path.normpath(absolute_inputs[0])))
    for path in absolute_inputs[1:]:
        parent = _elements(os.path.dirname(os.path.normpath(path)))
        shared = 0
        while shared < min(len(common), len(parent)) and common[shared] == parent[shared]:
            shared += 1
        del common[shared:]
    return os.sep + os.sep.join(common)


def _expected_name(absolute_input: str, base: str, out_dir: str, tree: bool) -> str:
    below = _elements(absolute_input)[len(_elements(base)):]
    name = ("/" if tree else "_").join(below) + ".png"
    if not out_dir:
        return name
    return out_dir + name if out_dir.endswith("/") else f"{out_dir}/{name}"


# --- progress ------------------------------------------------------------------------------


class _Progress:
    """done/total, rate and time left on a terminal's standard error; nothing otherwise."""

    def __init__(self, total: int):
        self.total = total
        self.start = time.monotonic()
        self.shown = sys.stderr.isatty() and total > 1

    def update(self, done: int):
        if not self.shown:
            return
        elapsed = time.monotonic() - self.start
        rate = done / elapsed if elapsed > 0 else 0.0
        left = (self.total - done) / rate if rate > 0 else math.inf
        filled = int(30 * done / self.total)
        eta = f"{left:.0f} s left" if math.isfinite(left) else "--"
        sys.stderr.write(f"\r\033[K[{'#' * filled}{' ' * (30 - filled)}] {done}/{self.total}"
                         f"  {rate:.1f} files/s  {eta}")
        sys.stderr.flush()

    def erase(self):
        if self.shown:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()


# --- the run -------------------------------------------------------------------------------


# What one file costs besides its bytes (the import child's start, the picture), in bytes of
# a model's file: a way to weigh small files against large ones when the chunks are formed.
_FILE_COST = 64 << 10
_MOST_FILES = 1024  # per chunk: its report stays small, a lost chunk costs little
# The scheduler handles a couple of thousand tasks a second; a chunk of a file or two takes
# some 25 ms, so with many threads the smallest chunks hold about a file per ten threads.
_THREADS_PER_SMALLEST_FILE = 10


def plan_chunks(sizes: Sequence[int], threads: int, chunk_size: Optional[int] = None):
    """The chunks of a run (lists of file numbers), in the order to submit them.

    By default the files are sorted by size, largest first, and cut into chunks that shrink
    as the run goes on: each holds a quarter of what is left over the worker threads (by
    weight: bytes plus a fixed cost per file; at most 1024 files). So every thread starts at
    once on a large chunk, the big files first, and the last chunks to end are a file or a
    few: a file's time is not its size, and small last chunks let the threads that end first
    take what is left, as the program's own jobs do on one machine. With chunk_size,
    consecutive chunks of that many files.
    """
    count = len(sizes)
    if chunk_size is not None:
        return [list(range(i, min(i + chunk_size, count))) for i in range(0, count, chunk_size)]
    threads = max(1, threads)
    order = sorted(range(count), key=lambda i: -sizes[i])
    weight = [sizes[i] + _FILE_COST for i in order]
    left = float(sum(weight))
    smallest = _FILE_COST * max(1, threads // _THREADS_PER_SMALLEST_FILE)
    chunks, current, held = [], [], 0
    target = max(smallest, left / (4 * threads))
    for i, w in zip(order, weight):
        current.append(i)
        held += w
        if held >= target or len(current) >= _MOST_FILES:
            chunks.append(current)
            left -= held
            current, held = [], 0
            target = max(smallest, left / (4 * threads))
    if current:
        chunks.append(current)
    return chunks


def _size(path: str) -> int:
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


def _client(args, scratch: str):
    import logging

    from distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler), None
    workers = args.workers or len(os.sched_getaffinity(0))
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR,
                           local_directory=scratch)
    return Client(cluster), cluster


def _submit(client, chunks, options):
    # Kept short: Dask reads the source of the function that submits a task, for every task,
    # to show it on its dashboard (in main() that cost some 3 ms a task).
    run = uuid.uuid4().hex[:12]
    # Earlier chunks first: the planned order puts the heaviest in front.
    return [client.submit(_chunk.render_chunk, chunk, options, pure=False,
                          key=f"mellarin-render-{run}-{number}", priority=len(chunks) - number)
            for number, chunk in enumerate(chunks)]


def _summary(rendered, failed, skipped, seconds, unfinished=0) -> str:
    text = f"{rendered} of {rendered + failed} files rendered, {failed} failed, {seconds:.1f} s"
    if skipped:
        text += f", {skipped} skipped"
    if unfinished:
        text += f", {unfinished} not finished"
    return text


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = _parser().parse_args(argv)
    start = time.monotonic()
    if not args.inputs and not args.files_from and not args.files_from0:
        _fail("give INPUT files, --files-from or --files-from0", 2)
    if args.chunk_size is not None and args.chunk_size < 1:
        _fail("--chunk-size must be at least 1", 2)
    program = mellarin.program_path()
    naming = (["--out-dir", args.out_dir] if args.out_dir else [])
    naming += ["--tree"] if args.tree else []
    naming += ["--base", args.base] if args.base else []
    started = _start_names(program, args, naming)
    # Dask's import (a fifth of a second) is the longest part of a run's start: it overlaps
    # the names run, which only reads the list.
    import logging

    # Dask's own notes (worker folders, connections) are not this program's to print.
    logging.getLogger("distributed").setLevel(logging.ERROR)
    import distributed  # noqa: F401

    pairs = _names(started)

    # Absolute names, so that workers with another current folder write the same files.
    here = os.getcwd()
    absolute = [os.path.join(here, name) for name, _ in pairs]
    out_dir = os.path.join(here, args.out_dir) if args.out_dir else here
    if args.base:
        base = os.path.join(here, args.base)
    elif absolute:
        base = _common_folder(absolute)
        for (name, output), path in zip(pairs, absolute):
            if _expected_name(path, base, args.out_dir, args.tree) != output:
                _fail(f"{name}: cannot name its picture as mellarin-render does ({output}); "
                      "give --base", 1)
    try:
        report = open(args.report, "w", encoding="utf-8") if args.report else None
    except OSError as error:
        _fail(f"--report: {args.report}: {error.strerror}", 1)
    options = [*args.passed, *(["--tree"] if args.tree else []), "--out-dir", out_dir]
    if absolute:
        options += ["--base", base]
    options += ["--skip-existing"] if args.skip_existing else []

    counts = {"ok": 0, "failed": 0, "skipped": 0}
    progress = _Progress(len(pairs))

    def record(index: int, line: Dict[str, object]):
        line["input"], line["output"] = pairs[index]
        counts[line["status"]] += 1
        if line["status"] == "failed":
            progress.erase()
            print(f"{_PROGRAM}: {line['input']}: {line['error']}", file=sys.stderr)
        if report is not None:
            report.write(json.dumps(line, separators=(",", ":")) + "\n")
            report.flush()

    client = cluster = scratch = None
    futures = []
    try:
        if pairs:
            from distributed import as_completed

            scratch = tempfile.TemporaryDirectory(prefix="mellarin-cluster-")
            client, cluster = _client(args, scratch.name)
            threads = sum(client.nthreads().values()) or 1
            sizes = [0] * len(absolute) if args.chunk_size else [_size(p) for p in absolute]
            chunks = plan_chunks(sizes, threads, args.chunk_size)
            futures = _submit(client, [[absolute[i] for i in chunk] for chunk in chunks],
                              options)
            owners = {future.key: chunk for future, chunk in zip(futures, chunks)}
            progress.update(0)
            for future in as_completed(futures):
                chunk = owners[future.key]
                try:
                    result = future.result()
                    reason = None
                except Exception as error:  # the worker died too often, or the task failed
                    result = {"lines": []}
                    if type(error).__name__ == "KilledWorker":
                        reason = ("not rendered: each worker that took its chunk ended before "
                                  "the chunk was done")
                    else:
                        reason = f"not rendered: {error}"
                for warning in result.get("warnings", ()):
                    progress.erase()
                    print(warning, file=sys.stderr)
                index_of = {absolute[i]: i for i in chunk}
                seen = set()
                for line in result["lines"]:
                    index = index_of.get(line.get("input"))
                    if index is not None and index not in seen:
                        seen.add(index)
                        record(index, line)
                if reason is None and len(seen) < len(chunk):
                    reason = (f"not rendered: mellarin-render ended with "
                              f"{result.get('signal') or 'status ' + str(result['status'])}")
                    if result.get("stderr"):
                        reason += f" ({_program_words(result['stderr'])})"
                for index in chunk:
                    if index not in seen:
                        record(index, {"input": "", "output": "", "status": "failed",
                                       "error": reason, "triangles": 0, "milliseconds": 0})
                progress.update(sum(counts.values()))
                future.release()
    except KeyboardInterrupt:
        progress.erase()
        done = sum(counts.values())
        print(_summary(counts["ok"], counts["failed"], counts["skipped"],
                       time.monotonic() - start, len(pairs) - done))
        return 130
    finally:
        progress.erase()
        if report is not None:
            report.close()
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
        if scratch is not None:
            scratch.cleanup()
    print(_summary(counts["ok"], counts["failed"], counts["skipped"], time.monotonic() - start))
    return 0 if counts["failed"] == 0 else 1


if __name__ == "__main__":
    status = main()
    # Everything is closed and written by now; the interpreter's own ending (Dask's threads
    # and exit handlers) would add some 50 ms to every run.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
