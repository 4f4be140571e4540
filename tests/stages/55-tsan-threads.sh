#!/usr/bin/env bash
# ThreadSanitizer over the many-thread render test: only that test is built and run.
# budget-seconds: 600
set -euo pipefail
source "$(dirname "$0")/common.inc"
root=$MELLARIN_ROOT
dir="$root/build-test/tsan"
rm -rf "$dir"
bounded 600 "configure tsan" env CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELLARIN_SANITIZE=thread -DMELLARIN_BUILD_TOOLS=OFF \
  -DMELLARIN_BUILD_BENCH=OFF -DMELLARIN_BUILD_BINDINGS=OFF
bounded 600 "build the thread test" \
  cmake --build "$dir" -j "$MELLARIN_JOBS" --target mellarin_concurrency_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
bounded 900 "CTest in tsan" ctest --test-dir "$dir" --output-on-failure -R '^ConcurrentRender\.' \
  --no-tests=error --timeout "$CTEST_TEST_SECONDS"
