#!/usr/bin/env bash
# Long differential mode: the triangle-major renderer and the lane walk against the per-ray walk
# on many seeded scenes, in an optimised GCC build, for a bounded time (MELLARIN_DIFF_SECONDS,
# default 150 s).
# budget-seconds: 900
set -euo pipefail
source "$(dirname "$0")/common.inc"
root=$MELLARIN_ROOT
seconds=${MELLARIN_DIFF_SECONDS:-150}
dir="$root/build-test/differential-long"
rm -rf "$dir"
bounded 600 "configure differential-long" env CC=gcc CXX=g++ cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DMELLARIN_BUILD_TOOLS=OFF -DMELLARIN_BUILD_BENCH=OFF
bounded 900 "build the long differential test" \
  cmake --build "$dir" -j "$MELLARIN_JOBS" --target mellarin_differential_long
# The test stops itself after its time; the bound allows for the scene it is in.
bounded $((seconds + 300)) "the long differential run" \
  "$dir/tests/triangle_major/mellarin_differential_long" --scenes 100000 \
  --seconds "$seconds" --first-seed "${MELLARIN_DIFF_FIRST_SEED:-1000000}"
