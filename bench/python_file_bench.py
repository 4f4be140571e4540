#!/usr/bin/python3
"""Time of mellarin.render_file and mellarin.load against mellarin-render run alone.

    MELLARIN_CORE_LIBRARY=build/src/libmellarin_core.so \
    MELLARIN_RENDER=build/tools/mellarin-render/mellarin-render \
    PYTHONPATH=bindings/python /usr/bin/python3 bench/python_file_bench.py MODEL... [--repeat N]

For each model, the median wall time of: the program writing its PNG (-o FILE), the program
writing raw pixels into a pipe (what render_file reads), render_file (pixels as a numpy array
and the stats), and load (the prepared mesh as numpy arrays). Default picture options (512 x
512, supersampled 2 x 2, shadows). Prints a markdown table.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

import mellarin


def median_ms(run, repeat):
    run()  # once to warm the page cache
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return 1000.0 * statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("models", nargs="+")
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    program = mellarin.program_path()
    print("| model | triangles | program → PNG file | program → raw pipe | `render_file` | `load` |")
    print("|---|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.png")
        for model in args.models:
            def png():
                subprocess.run([program, model, "-o", out], check=True)

            def raw():
                subprocess.run([program, "--format=raw", model, "-o", "-"], check=True,
                               stdout=subprocess.PIPE)

            triangles = mellarin.load(model).triangle_count
            cells = [median_ms(f, args.repeat) for f in
                     (png, raw, lambda: mellarin.render_file(model), lambda: mellarin.load(model))]
            print(f"| {os.path.basename(model)} | {triangles} | "
                  + " | ".join(f"{ms:.0f} ms" for ms in cells) + " |")


if __name__ == "__main__":
    main()
