#!/usr/bin/env bash
# GCC, optimised, baseline x86-64 (software FMA): the whole suite; then the README's commands,
# run in a copy of the tree as a reader would run them.
# budget-seconds: 1200
set -euo pipefail
source "$(dirname "$0")/common.inc"
CC=gcc CXX=g++ build_and_test gcc-release -DCMAKE_BUILD_TYPE=Release
echo "--- the README's commands"
bounded 900 "the README's commands" /usr/bin/python3 "$MELLARIN_ROOT/tests/readme/run_readme.py" \
  --work "$MELLARIN_ROOT/build-test/readme"
