#!/usr/bin/env bash
# A second instruction set: the library, the golden scene set and the lane type's test (the
# kernels run on NEON lanes there) cross-built for aarch64 with
# Debian's g++-aarch64-linux-gnu (GoogleTest, which the test folder's configuration asks for,
# is built for the target from Debian's sources) and run under qemu-user. The bytes must match
# the committed digests; on a mismatch a native build is made to show the first differing
# pixel of each scene.
# budget-seconds: 1200
set -euo pipefail
source "$(dirname "$0")/common.inc"
root=$MELLARIN_ROOT
base="$root/build-test/aarch64"
rm -rf "$base"
mkdir -p "$base"
toolchain="$root/cmake/toolchain-aarch64-linux-gnu.cmake"

bounded 600 "configure GoogleTest for aarch64" \
  cmake -S /usr/src/googletest -B "$base/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$base/gtest" \
  > "$base.googletest.log" 2>&1 || { cat "$base.googletest.log"; exit 1; }
bounded 900 "build GoogleTest for aarch64" \
  cmake --build "$base/googletest" -j "$MELLARIN_JOBS" --target install >> "$base.googletest.log" 2>&1 ||
  { cat "$base.googletest.log"; exit 1; }

bounded 600 "configure the aarch64 build" \
  cmake -S "$root" -B "$base/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DGTest_DIR="$base/gtest/lib/cmake/GTest" \
  -DMELLARIN_BUILD_TOOLS=OFF -DMELLARIN_BUILD_BENCH=OFF -DMELLARIN_BUILD_BINDINGS=OFF
bounded 900 "build the aarch64 golden program and the lane type's test" \
  cmake --build "$base/build" -j "$MELLARIN_JOBS" --target mellarin_golden mellarin_math_tests
readelf -h "$base/build/tests/mellarin_golden" | grep Machine
# The NEON lane type the kernels run on here: its fused operations are fmaf's on every lane.
bounded 600 "the NEON lane type under qemu-aarch64" \
  qemu-aarch64 -L /usr/aarch64-linux-gnu "$base/build/tests/mellarin_math_tests" \
  --gtest_filter='FmaViaDouble.*:Lanes8.*:Lanes4d.*'

mkdir -p "$base/dumps/aarch64"
# Emulated, the scenes take minutes on a loaded machine; the bound is for a stuck emulator.
if bounded 1200 "the golden scenes under qemu-aarch64" \
     qemu-aarch64 -L /usr/aarch64-linux-gnu "$base/build/tests/mellarin_golden" \
     --dump "$base/dumps/aarch64"; then
  exit 0
fi
echo "--- aarch64 differs from the committed digests; native reference for the pixels:"
bounded 600 "configure the native reference" env CC=gcc CXX=g++ \
  cmake -S "$root" -B "$base/native" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMELLARIN_BUILD_TOOLS=OFF -DMELLARIN_BUILD_BENCH=OFF -DMELLARIN_BUILD_BINDINGS=OFF > /dev/null
bounded 900 "build the native reference" \
  cmake --build "$base/native" -j "$MELLARIN_JOBS" --target mellarin_golden > /dev/null
mkdir -p "$base/dumps/x86-64"
bounded 600 "native golden scenes" "$base/native/tests/mellarin_golden" \
  --dump "$base/dumps/x86-64" | tail -1 || true
bounded 600 "compare the golden dumps" /usr/bin/python3 \
  "$root/tests/robustness/compare_golden_dumps.py" "$base/dumps/x86-64" "$base/dumps/aarch64" ||
  true
exit 1
