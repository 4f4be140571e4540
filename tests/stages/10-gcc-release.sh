#!/usr/bin/env bash
# GCC, optimised, baseline x86-64 (software FMA): the whole suite.
# budget-seconds: 1200
set -euo pipefail
source "$(dirname "$0")/common.inc"
CC=gcc CXX=g++ build_and_test gcc-release -DCMAKE_BUILD_TYPE=Release
