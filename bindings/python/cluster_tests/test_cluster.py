"""python3 -m mellarin.cluster against mellarin-render on one machine, with a real Dask
scheduler and real worker processes on the loopback address, started and stopped by pid."""

import json
import os
import pty
import re
import runpy
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import distributed  # noqa: F401  (packages/bindings.txt: python3-distributed)
import pytest

import mellarin
from mellarin import cluster

PACKAGE_ROOT = Path(__file__).resolve().parent.parent  # bindings/python
REPO = PACKAGE_ROOT.parent.parent
MODELS = Path("/usr/share/assimp/models")
# Real models of several formats; the same base names in two folders test the naming.
REAL = ["Collada/duck.dae", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "STL/Spider_binary.stl",
        "PLY/Wuson.ply", "OBJ/spider.obj", "OBJ/box.obj", "OFF/Cube.off", "3MF/box.3mf"]
DEADLINE = 120  # seconds any one command may take; each needs a few
# Dask's own use of tornado, not ours.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")


def _env():
    env = dict(os.environ)
    env["PYTHONPATH"] = str(PACKAGE_ROOT)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.setdefault(mellarin.ENV_VAR, mellarin.library_path)
    env.setdefault(mellarin.PROGRAM_ENV_VAR, mellarin.program_path())
    return env


def _stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Cluster:
    """A dask-scheduler and dask-worker processes, each known by its pid."""

    def __init__(self, work: Path, **scheduler_env):
        self.work = work
        self.file = work / "scheduler.json"
        self.workers = []
        self.scheduler = subprocess.Popen(
            ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
             "--scheduler-file", str(self.file)],
            env={**_env(), **scheduler_env}, stdout=subprocess.DEVNULL,
            stderr=open(work / "scheduler.log", "w"))
        self._wait(lambda: self.file.exists() and self.file.stat().st_size > 0, "scheduler")
        self.address = json.loads(self.file.read_text())["address"]

    def add_worker(self):
        number = len(self.workers)
        worker = subprocess.Popen(
            ["dask-worker", self.address, "--nthreads", "1", "--no-nanny", "--no-dashboard",
             "--host", "127.0.0.1", "--name", f"w{number}"],
            env=_env(), stdout=subprocess.DEVNULL,
            stderr=open(self.work / f"worker{number}.log", "w"))
        self.workers.append(worker)
        self._wait(lambda: self.alive() >= len([w for w in self.workers if w.poll() is None]),
                   "worker")
        return worker

    def busy(self, name):
        """Whether the worker called name is running a task now."""
        from distributed import Client

        with Client(self.address, timeout=10) as client:
            workers = client.scheduler_info()["workers"]
            address = next(a for a, w in workers.items() if w["name"] == name)
            return bool(client.processing().get(address))

    def alive(self):
        from distributed import Client

        with Client(self.address, timeout=10) as client:
            return len(client.nthreads())

    def _wait(self, ready, what):
        end = time.monotonic() + 60
        while not ready():
            if time.monotonic() > end:
                raise RuntimeError(f"the {what} did not start; see {self.work}")
            time.sleep(0.1)

    def stop(self):
        for worker in self.workers:
            _stop(worker)
        _stop(self.scheduler)


@pytest.fixture(scope="module")
def dask_cluster(tmp_path_factory):
    started = Cluster(tmp_path_factory.mktemp("dask"))
    try:
        started.add_worker()
        started.add_worker()
        yield started
    finally:
        started.stop()


def program(*args, cwd):
    return subprocess.run([mellarin.program_path(), *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=DEADLINE)


def run_cluster(*args, cwd, scheduler=None):
    head = ["--scheduler", scheduler] if scheduler else []
    return subprocess.run([sys.executable, "-m", "mellarin.cluster", *head, *map(str, args)],
                          cwd=cwd, env=_env(), capture_output=True, text=True,
                          timeout=DEADLINE)


def start_cluster_run(*args, cwd, scheduler):
    return subprocess.Popen([sys.executable, "-m", "mellarin.cluster", "--scheduler", scheduler,
                             *map(str, args)], cwd=cwd, env=_env(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def pictures(folder: Path):
    """Every file below folder, by its name relative to folder, with its bytes."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def report_lines(path: Path):
    """The report's lines without the times, and how often each input appears."""
    lines = [json.loads(line) for line in path.read_text().splitlines()]
    for line in lines:
        assert isinstance(line.pop("milliseconds"), int)
    return lines


def real_models(root: Path):
    inputs = []
    for number, relative in enumerate(REAL):
        source = MODELS / relative
        for folder in ("first", "second/deeper") if number % 2 else ("first",):
            target = root / folder / source.name
            target.parent.mkdir(parents=True, exist_ok=True)
            # Textures and buffers beside the model travel with it.
            for sibling in source.parent.iterdir():
                if sibling.is_file() and not (target.parent / sibling.name).exists():
                    shutil.copy(sibling, target.parent / sibling.name)
            inputs.append(f"{folder}/{source.name}")
    return inputs


def test_options_cover_the_programs():
    """Each option mellarin-render lists is passed on, handled here, or refused here."""
    help_text = subprocess.run([mellarin.program_path(), "--help"], capture_output=True,
                               text=True, check=True).stdout
    listed = set(re.findall(r"^\s+((?:-\w,)?--[\w-]+)", help_text, re.M))
    known = {n for names, _ in cluster.PICTURE_OPTIONS for n in names}
    known |= set(cluster.BATCH_OPTIONS) | set(cluster.NOT_FOR_A_CLUSTER)
    for spelled in listed:
        assert set(spelled.split(",")) <= known, spelled


@pytest.mark.parametrize("sizes, threads, chunk_size", [
    ([100] * 9, 2, None), ([5 << 20] + [10] * 40, 8, None), ([0] * 1000, 1, None),
    ([1 << 30, 1], 16, None), ([7] * 11, 4, 5), ([7] * 11, 4, 1), ([3], 4, None),
    ([0] * 5000, 1, None), ([30000] * 400, 32, None),
])
def test_chunks_hold_every_file_once(sizes, threads, chunk_size):
    chunks = cluster.plan_chunks(sizes, threads, chunk_size)
    assert sorted(i for chunk in chunks for i in chunk) == list(range(len(sizes)))
    assert all(1 <= len(chunk) <= (chunk_size or cluster._MOST_FILES) for chunk in chunks)
    if chunk_size is None:  # the heaviest file starts first
        assert max(sizes) == sizes[chunks[0][0]]
        if len(set(sizes)) == 1 and len(sizes) <= 4 * threads * cluster._MOST_FILES:
            assert len(chunks) >= min(len(sizes), 2 * threads)  # work for every thread
        if len(set(sizes)) == 1 and len(sizes) >= 8 * threads:  # a short tail to end on
            assert len(chunks[-1]) <= max(1, threads // 10) < len(chunks[0])


LOOKS = {
    "flat-defaults": ["-s", "40"],
    "tree-own-look": ["--tree", "-s", "36x28", "--view", "front", "--transparent", "--ssaa", "3",
                      "--no-shadows", "--color", "#806040", "--normals", "flat"],
}


@pytest.mark.parametrize("look", LOOKS)
def test_the_pictures_of_one_machine(dask_cluster, tmp_path, look):
    inputs = real_models(tmp_path / "models")
    options = LOOKS[look]
    done = program(*options, "--out-dir", tmp_path / "one", *inputs, cwd=tmp_path / "models")
    assert done.returncode == 0, done.stderr
    done = run_cluster(*options, "--out-dir", tmp_path / "many", "--chunk-size", "3", *inputs,
                       cwd=tmp_path / "models", scheduler=dask_cluster.address)
    assert done.returncode == 0, done.stderr
    expected = pictures(tmp_path / "one")
    assert len(expected) == len(inputs)
    assert pictures(tmp_path / "many") == expected
    assert re.fullmatch(rf"{len(inputs)} of {len(inputs)} files rendered, 0 failed, [\d.]+ s\n",
                        done.stdout)


def test_a_local_cluster_and_lists(tmp_path):
    inputs = real_models(tmp_path / "models")
    (tmp_path / "models" / "list").write_bytes(b"\0".join(os.fsencode(i) for i in inputs[1:]))
    done = program("-s", "32", "--out-dir", "one", inputs[0], "--files-from0", "list",
                   cwd=tmp_path / "models")
    assert done.returncode == 0, done.stderr
    done = run_cluster("--workers", "2", "-s", "32", "--out-dir", "many", inputs[0],
                       "--files-from0", "list", cwd=tmp_path / "models")
    assert done.returncode == 0, done.stderr
    assert pictures(tmp_path / "models" / "many") == pictures(tmp_path / "models" / "one")


def test_names_that_clash_are_refused_as_the_program_refuses_them(tmp_path):
    for name in ("a/b_c.stl", "a_b/c.stl"):
        (tmp_path / name).parent.mkdir(exist_ok=True)
        shutil.copy(MODELS / "STL/Spider_binary.stl", tmp_path / name)
    alone = program("a/b_c.stl", "a_b/c.stl", "--out-dir", "out", cwd=tmp_path)
    shared = run_cluster("a/b_c.stl", "a_b/c.stl", "--out-dir", "out", cwd=tmp_path,
                         scheduler="tcp://127.0.0.1:9")  # refused before any connection
    assert alone.returncode == shared.returncode == 2
    assert shared.stderr.split(": ", 1)[1] == alone.stderr.split(": ", 1)[1]
    assert not (tmp_path / "out").exists()


def slow_models(root: Path, count: int):
    """count binary STLs of some 120k triangles each, every one a little different."""
    sphere = runpy.run_path(str(REPO / "bench" / "make_big_stl.py"))
    root.mkdir(parents=True)
    names = []
    for number in range(count):
        name = f"part{number:02d}.stl"
        sphere["write_binary_stl"](root / name,
                                   sphere["displaced_sphere"](120000 + 2000 * number))
        names.append(name)
    return names


def test_a_worker_killed_mid_run_loses_nothing(dask_cluster, tmp_path):
    inputs = slow_models(tmp_path / "models", 24)
    done = program("-s", "48", "--out-dir", tmp_path / "one", *inputs, cwd=tmp_path / "models")
    assert done.returncode == 0, done.stderr
    doomed = dask_cluster.add_worker()
    try:
        run = start_cluster_run("-s", "48", "--out-dir", tmp_path / "many", "--chunk-size", "2",
                                "--report", tmp_path / "report", *inputs,
                                cwd=tmp_path / "models", scheduler=dask_cluster.address)
        end = time.monotonic() + DEADLINE
        # Killed in the middle of a chunk: it holds a task and has written pictures of others.
        while (len(list((tmp_path / "many").glob("*.png"))) < 3
               or not dask_cluster.busy(f"w{len(dask_cluster.workers) - 1}")):
            assert run.poll() is None and time.monotonic() < end, run.communicate()
            time.sleep(0.02)
        doomed.send_signal(signal.SIGKILL)
        stdout, stderr = run.communicate(timeout=DEADLINE)
    finally:
        doomed.kill()
        doomed.wait()
    assert run.returncode == 0, stderr
    # Its renderer ended with it (no process still writes into the folder).
    time.sleep(0.5)
    for proc in Path("/proc").iterdir():
        try:
            command = (proc / "cmdline").read_bytes()
        except OSError:
            continue
        assert os.fsencode(str(tmp_path / "many")) not in command, command
    assert pictures(tmp_path / "many") == pictures(tmp_path / "one")  # no torn or stray file
    lines = report_lines(tmp_path / "report")
    assert sorted(line["input"] for line in lines) == sorted(inputs)
    assert {line["status"] for line in lines} == {"ok"}


def test_skip_existing_resumes_a_partial_run(dask_cluster, tmp_path):
    inputs = real_models(tmp_path / "models")
    models = tmp_path / "models"
    base = ["--base", models, "-s", "32"]
    done = program(*base, "--out-dir", tmp_path / "one", *inputs, cwd=models)
    assert done.returncode == 0, done.stderr
    half = inputs[: len(inputs) // 2]
    done = run_cluster(*base, "--out-dir", tmp_path / "many", *half, cwd=models,
                       scheduler=dask_cluster.address)
    assert done.returncode == 0, done.stderr
    before = {p: p.stat().st_mtime_ns for p in (tmp_path / "many").rglob("*.png")}
    assert len(before) == len(half)
    done = run_cluster(*base, "--out-dir", tmp_path / "many", "--skip-existing", "--report",
                       tmp_path / "report", *inputs, cwd=models, scheduler=dask_cluster.address)
    assert done.returncode == 0, done.stderr
    assert pictures(tmp_path / "many") == pictures(tmp_path / "one")
    assert {p: p.stat().st_mtime_ns for p in before} == before  # left as they were
    status = {line["input"]: line["status"] for line in report_lines(tmp_path / "report")}
    assert status == {i: "skipped" if i in half else "ok" for i in inputs}
    assert f", {len(half)} skipped" in done.stdout


def test_the_report_of_a_run_with_failures(dask_cluster, tmp_path):
    inputs = real_models(tmp_path / "models")
    models = tmp_path / "models"
    (models / "garbage.stl").write_bytes(b"\x00 not a model")
    (models / "first" / "empty.obj").write_text("# nothing\n")
    inputs += ["garbage.stl", "first/empty.obj"]
    options = ["-s", "24", "--max-triangles", "2000"]  # Wuson.ply and the duck are past it
    alone = program(*options, "--out-dir", tmp_path / "one", "--report", tmp_path / "one.json",
                    *inputs, cwd=models)
    shared = run_cluster(*options, "--out-dir", tmp_path / "many", "--report",
                         tmp_path / "many.json", "--chunk-size", "4", *inputs, cwd=models,
                         scheduler=dask_cluster.address)
    assert alone.returncode == shared.returncode == 1
    expected = report_lines(tmp_path / "one.json")
    failed = [line for line in expected if line["status"] == "failed"]
    assert len(failed) >= 3
    for line in expected:
        line["output"] = line["output"].replace(str(tmp_path / "one"), str(tmp_path / "many"))
    got = report_lines(tmp_path / "many.json")
    key = lambda line: line["input"]  # noqa: E731
    assert sorted(got, key=key) == sorted(expected, key=key)
    for line in failed:  # once each, in the program's words
        assert shared.stderr.count(f": {line['input']}: {line['error']}\n") == 1
    assert pictures(tmp_path / "many") == pictures(tmp_path / "one")


def _kill_when_busy(cluster_, worker, run, folder, pictures_before):
    end = time.monotonic() + DEADLINE
    name = f"w{cluster_.workers.index(worker)}"
    while len(list(folder.glob("*.png"))) < pictures_before or not cluster_.busy(name):
        assert run.poll() is None and time.monotonic() < end, run.communicate()
        time.sleep(0.02)
    worker.send_signal(signal.SIGKILL)
    worker.wait()


def test_a_chunk_whose_workers_keep_dying_is_reported_once(tmp_path):
    """With no retry allowed, the chunk of a killed worker fails: each of its files is reported
    failed once, and the rest of the run goes on."""
    inputs = slow_models(tmp_path / "models", 12)
    done = program("-s", "48", "--out-dir", tmp_path / "one", *inputs, cwd=tmp_path / "models")
    assert done.returncode == 0, done.stderr
    strict = Cluster(tmp_path, DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES="0")
    try:
        doomed = strict.add_worker()
        run = start_cluster_run("-s", "48", "--out-dir", tmp_path / "many", "--chunk-size", "2",
                                "--report", tmp_path / "report", *inputs,
                                cwd=tmp_path / "models", scheduler=strict.address)
        _kill_when_busy(strict, doomed, run, tmp_path / "many", 1)
        strict.add_worker()
        stdout, stderr = run.communicate(timeout=DEADLINE)
    finally:
        strict.stop()
    assert run.returncode == 1, stderr
    lines = report_lines(tmp_path / "report")
    assert sorted(line["input"] for line in lines) == sorted(inputs)
    failed = [line for line in lines if line["status"] == "failed"]
    assert 1 <= len(failed) < len(inputs)
    expected = pictures(tmp_path / "one")
    for line in lines:
        if line["status"] == "failed":
            assert line["error"] == ("not rendered: each worker that took its chunk ended "
                                     "before the chunk was done"), line
            assert stderr.count(f": {line['input']}: not rendered") == 1
        else:
            name = Path(line["output"]).name
            assert (tmp_path / "many" / name).read_bytes() == expected[name]
    assert f"{len(inputs) - len(failed)} of {len(inputs)} files rendered, {len(failed)} failed" \
        in stdout


def test_progress_on_a_terminal(dask_cluster, tmp_path):
    inputs = real_models(tmp_path / "models")
    main, terminal = pty.openpty()
    try:
        run = subprocess.Popen(
            [sys.executable, "-m", "mellarin.cluster", "--scheduler", dask_cluster.address,
             "-s", "16", "--chunk-size", "2", "--out-dir", str(tmp_path / "many"), *inputs],
            cwd=tmp_path / "models", env=_env(), stdout=subprocess.PIPE, stderr=terminal)
        os.close(terminal)
        shown = b""
        while True:
            try:
                block = os.read(main, 4096)
            except OSError:  # the terminal closed with the program
                break
            if not block:
                break
            shown += block
        assert run.wait(DEADLINE) == 0
    finally:
        os.close(main)
    bars = re.findall(rb"\r\x1b\[K\[[# ]{30}\] (\d+)/(\d+)  [\d.]+ files/s  ", shown)
    assert bars and all(int(total) == len(inputs) for _, total in bars)
    assert int(bars[-1][0]) == len(inputs)
    assert shown.endswith(b"\r\x1b[K")  # erased before the summary
