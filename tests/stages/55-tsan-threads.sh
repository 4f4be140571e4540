#!/usr/bin/env bash
# ThreadSanitizer over the many-thread render test: only that test is built and run.
set -euo pipefail
root=${MELLARIN_ROOT:?}
dir="$root/build-test/tsan"
rm -rf "$dir"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMELLARIN_SANITIZE=thread -DMELLARIN_BUILD_TOOLS=OFF -DMELLARIN_BUILD_BENCH=OFF \
  -DMELLARIN_BUILD_BINDINGS=OFF
cmake --build "$dir" -j "$MELLARIN_JOBS" --target mellarin_concurrency_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir "$dir" --output-on-failure -R '^ConcurrentRender\.' --no-tests=error
