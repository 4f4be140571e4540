#!/usr/bin/env bash
# Clang at -O3 with hardware FMA (x86-64-v3): the whole suite must give the same bytes.
# budget-seconds: 1200
set -euo pipefail
source "$(dirname "$0")/common.inc"
arch=-march=x86-64-v3
if ! grep -q -w fma /proc/cpuinfo || ! grep -q -w avx2 /proc/cpuinfo; then
  echo "this CPU lacks AVX2/FMA: building for baseline x86-64 instead"
  arch=-march=x86-64
fi
CC=clang CXX=clang++ build_and_test clang-o3-v3 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE=-O3 -DCMAKE_C_FLAGS_RELEASE=-O3 "-DMELLARIN_ARCH_FLAGS=$arch"
