#!/usr/bin/env bash
# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (Clang). Every target
# is built with -fno-sanitize-recover=all, so the first report aborts its test and fails the
# stage; this build also runs mellarin-render over every test model and damaged copies.
# budget-seconds: 1800
set -euo pipefail
source "$(dirname "$0")/common.inc"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$MELLARIN_ROOT/tests/robustness/lsan-suppressions.txt"
CC=clang CXX=clang++ build_and_test asan-ubsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMELLARIN_SANITIZE=address,undefined -DMELLARIN_BUILD_BENCH=OFF
