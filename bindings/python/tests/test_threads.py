"""Renders from several Python threads: same bytes as serial renders, and truly concurrent."""

import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import mellarin
from conftest import binding_render
from scenes import SCENES, scene


def _jobs():
    jobs = [scene(name) for name in sorted(SCENES)]
    # A busier mesh in several variants, so that renders overlap for a while.
    rng = np.random.default_rng(7)
    soup = rng.uniform(-1.0, 1.0, (150, 3)).astype(np.float32)
    colours = rng.uniform(0.0, 1.0, (150, 3)).astype(np.float32)
    for k in range(6):
        p = dict(scene("smooth")["params"], width=40 + k, height=36, shadows=k % 2 == 0,
                 eye=(0.3 * k, 0.5, 3.5), light=(1.0, 1.0, 1.0 + k))
        jobs.append(dict(positions=soup, indices=None, colors=colours, params=p))
    return jobs


def test_parallel_renders_equal_serial_ones():
    jobs = _jobs()
    serial = [binding_render(job) for job in jobs]
    with ThreadPoolExecutor(max_workers=4) as pool:
        for _ in range(2):
            parallel = list(pool.map(binding_render, jobs))
            for (image, stats), (expected_image, expected_stats) in zip(parallel, serial):
                assert stats == expected_stats
                assert bytes(image) == bytes(expected_image)


def test_render_releases_the_gil():
    # With a very long switch interval a thread holding the GIL is never pre-empted, so the
    # main thread can only run while the worker sits inside a call that released the GIL.
    # The worker marks itself as inside render() before each call and clears the mark only
    # after the call has returned and it holds the GIL again: if the main thread ever sees the
    # mark, the GIL was released during the library call.
    positions = np.random.default_rng(3).uniform(-1, 1, (300, 3)).astype(np.float32)
    inside = threading.Event()
    stop = threading.Event()
    seen_inside = []

    def worker():
        for _ in range(500):  # each call is a fresh chance for the main thread to run
            if stop.is_set():
                return
            inside.set()
            mellarin.render(positions, None, size=(64, 64), eye=(0, 0, 4), target=(0, 0, 0))
            inside.clear()

    previous = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        thread = threading.Thread(target=worker)
        thread.start()
        seen_inside.append(inside.is_set())
        stop.set()
        thread.join()
    finally:
        sys.setswitchinterval(previous)
    assert seen_inside == [True]
