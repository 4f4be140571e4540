#!/usr/bin/env bash
# Builds the benchmark, runs it and redraws docs/perf-*.png. Usage: bench/run_and_plot.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELLARIN_BUILD_TESTS=OFF
cmake --build "$build" --target mellarin_render_bench
"$build/bench/mellarin_render_bench" --tsv "$build/bench.tsv" | tee "$build/bench.txt"
machine=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)
gnuplot -e "data='$build/bench.tsv'; outdir='$root/docs'; machine='$machine'" \
  "$root/bench/plot_performance.gp"
