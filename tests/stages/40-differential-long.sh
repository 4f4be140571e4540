#!/usr/bin/env bash
# Long differential mode: the triangle-major renderer against the per-ray walk on many seeded scenes,
# in an optimised GCC build, for a bounded time (MELLARIN_DIFF_SECONDS, default 150 s).
set -euo pipefail
root=${MELLARIN_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
dir="$root/build-test/differential-long"
rm -rf "$dir"
CC=gcc CXX=g++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMELLARIN_BUILD_TOOLS=OFF -DMELLARIN_BUILD_BENCH=OFF
cmake --build "$dir" -j "${MELLARIN_JOBS:-$(nproc)}" --target mellarin_accel_differential_long
"$dir/tests/accel/mellarin_accel_differential_long" --scenes 100000 \
  --seconds "${MELLARIN_DIFF_SECONDS:-150}" --first-seed "${MELLARIN_DIFF_FIRST_SEED:-1000000}"
