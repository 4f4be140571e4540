#!/usr/bin/python3
"""Files per second of mellarin-render -j N on one machine and of mellarin.cluster with N
single-threaded Dask workers on the same machine, for N in 1, 2, 4, 8.

    MELLARIN_CORE_LIBRARY=build/src/libmellarin_core.so \
    MELLARIN_RENDER=build/tools/mellarin-render/mellarin-render \
    PYTHONPATH=bindings/python /usr/bin/python3 bench/cluster_bench.py [--work DIR]

Two sets: the ordinary test models (assimp-testmodels files under 5 MB of the common
formats) and 2,000 generated binary STLs (displaced spheres of 1,000 to 4,000 triangles).
Pictures at 256 x 256, otherwise the program's defaults. The cluster's time is that of
`python3 -m mellarin.cluster --scheduler ...` against a scheduler and workers already running
(dask-scheduler, dask-worker --nthreads 1), as on a cluster, so it does not include starting
the workers. Both sides are timed the same way: the wall time of the whole command, from its
start to its end, so each pays its own start (the program's: its loading, about 6 ms; the
cluster's: Python, importing Dask, connecting, naming the whole list, submitting, collecting
the report). Best of --repeat runs; prints a markdown table, checks that both wrote the same
pictures, and measures the start alone (both commands on one small file, one worker) and the
load average.
"""
import argparse
import json
import os
import runpy
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
MODELS = Path("/usr/share/assimp/models")
FORMATS = {".obj", ".stl", ".ply", ".gltf", ".glb", ".3mf", ".off", ".dae", ".fbx"}
WORKERS = (1, 2, 4, 8)


def test_models():
    return sorted(str(p) for p in MODELS.rglob("*")
                  if p.is_file() and p.suffix.lower() in FORMATS and p.stat().st_size < 5 << 20)


def generated_stls(folder: Path, count=2000):
    sphere = runpy.run_path(str(HERE / "make_big_stl.py"))
    folder.mkdir(parents=True, exist_ok=True)
    names = []
    for number in range(count):
        path = folder / f"part{number:04d}.stl"
        if not path.exists():
            sphere["write_binary_stl"](path, sphere["displaced_sphere"](1000 + (number * 37) % 3000))
        names.append(str(path))
    return names


def best_seconds(command, repeat, out_dir, env=None):
    best = float("inf")
    for _ in range(repeat):
        shutil.rmtree(out_dir, ignore_errors=True)
        start = time.perf_counter()
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        best = min(best, time.perf_counter() - start)
    return best


class Workers:
    def __init__(self, count, work: Path, env):
        self.file = work / "scheduler.json"
        if self.file.exists():
            self.file.unlink()
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.processes = [subprocess.Popen(
            ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
             "--scheduler-file", str(self.file)], **quiet)]
        while not (self.file.exists() and self.file.stat().st_size):
            time.sleep(0.1)
        self.address = json.loads(self.file.read_text())["address"]
        for number in range(count):
            self.processes.append(subprocess.Popen(
                ["dask-worker", self.address, "--nthreads", "1", "--no-nanny", "--no-dashboard",
                 "--host", "127.0.0.1"], **quiet))
        from distributed import Client

        with Client(self.address) as client:
            client.wait_for_workers(count)

    def stop(self):
        for process in reversed(self.processes):
            process.send_signal(signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:  # a worker that lost its scheduler may hang
                process.kill()
                process.wait()


def _nothing(value):
    return value


def task_rate(env, work: Path, count=5000):
    """Trivial tasks a second through a scheduler and 8 workers, submitted and gathered by
    one client: what a task costs the scheduler, whatever it does."""
    from distributed import Client, as_completed

    workers = Workers(8, work, env)
    try:
        with Client(workers.address) as client:
            client.submit(_nothing, 0).result()
            start = time.perf_counter()
            for _ in as_completed([client.submit(_nothing, i, pure=False) for i in range(count)]):
                pass
            return count / (time.perf_counter() - start)
    finally:
        workers.stop()


def pictures(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in Path(folder).rglob("*.png")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "mellarin-cluster-bench"))
    parser.add_argument("--repeat", type=int, default=2)
    args = parser.parse_args()
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ)
    program = env.get("MELLARIN_RENDER", "mellarin-render")
    sets = {"test models": test_models(), "2,000 generated STLs": generated_stls(work / "stl")}
    print("Load average (1, 5, 15 min) at the start: %.1f %.1f %.1f\n" % os.getloadavg())
    print("| files | N | `mellarin-render -j N` | cluster, N workers | program efficiency | "
          "cluster efficiency | cluster time / program time |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for label, inputs in sets.items():
        listing = work / "list"
        listing.write_bytes(b"".join(os.fsencode(i) + b"\0" for i in inputs))
        options = ["-s", "256", "--files-from0", str(listing)]
        first = {}
        for count in WORKERS:
            one = work / "one"
            alone = best_seconds([program, *options, "-j", str(count), "--out-dir", str(one)],
                                 args.repeat, one)
            workers = Workers(count, work, env)
            try:
                many = work / "many"
                shared = best_seconds([sys.executable, "-m", "mellarin.cluster", "--scheduler",
                                       workers.address, *options, "--out-dir", str(many)],
                                      args.repeat, many, env)
            finally:
                workers.stop()
            if pictures(one) != pictures(many):
                sys.exit(f"{label}, {count} workers: the pictures differ")
            rates = (len(inputs) / alone, len(inputs) / shared)
            first.setdefault("rates", rates)
            efficiency = [r / (count * f) for r, f in zip(rates, first["rates"])]
            print(f"| {label} ({len(inputs)}) | {count} | {rates[0]:.0f} files/s | "
                  f"{rates[1]:.0f} files/s | {efficiency[0]:.2f} | {efficiency[1]:.2f} | "
                  f"{shared / alone:.2f} |", flush=True)
    tiny = [str(MODELS / "PLY" / "cube.ply")]
    workers = Workers(1, work, env)
    try:
        alone = best_seconds([program, "-s", "256", "--out-dir", str(work / "one"), *tiny],
                             5, work / "one")
        shared = best_seconds([sys.executable, "-m", "mellarin.cluster", "--scheduler",
                               workers.address, "-s", "256", "--out-dir", str(work / "many"),
                               *tiny], 5, work / "many", env)
    finally:
        workers.stop()
    print(f"\nOne small file ({tiny[0]}), best of 5: mellarin-render {alone * 1000:.0f} ms, "
          f"cluster {shared * 1000:.0f} ms")
    print(f"Scheduler: {task_rate(env, work):.0f} trivial tasks/s (8 workers, one client)")
    print("Load average (1, 5, 15 min) at the end: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
