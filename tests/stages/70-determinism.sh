#!/usr/bin/env bash
# The same bytes from every build: the library and the golden scene set built with GCC and
# Clang, at -O0 and -O3, for baseline x86-64 and for x86-64-v3 (hardware FMA, AVX2). Every
# build must match the committed digests and every other build byte for byte; a mismatch
# prints the build, the scene and its first differing pixel.
# budget-seconds: 1200
set -euo pipefail
source "$(dirname "$0")/common.inc"
root=$MELLARIN_ROOT
base="$root/build-test/determinism"
rm -rf "$base"
mkdir -p "$base/dumps"

marches=(x86-64 x86-64-v3)
if ! grep -q -w fma /proc/cpuinfo || ! grep -q -w avx2 /proc/cpuinfo; then
  echo "this CPU lacks AVX2/FMA: x86-64-v3 builds cannot run here and are left out"
  marches=(x86-64)
fi

builds=()
failed=()
reference=""
for compiler in gcc clang; do
  if [ $compiler = gcc ]; then cc=gcc cxx=g++; else cc=clang cxx=clang++; fi
  for opt in O0 O3; do
    for march in "${marches[@]}"; do
      name="$compiler-$opt-$march"
      dir="$base/$name"
      echo "--- $name"
      bounded 600 "configure $name" env CC=$cc CXX=$cxx \
        cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_CXX_FLAGS_RELEASE=-$opt" "-DCMAKE_C_FLAGS_RELEASE=-$opt" \
        "-DMELLARIN_ARCH_FLAGS=-march=$march" -DMELLARIN_BUILD_TOOLS=OFF \
        -DMELLARIN_BUILD_BENCH=OFF -DMELLARIN_BUILD_BINDINGS=OFF > "$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log"; exit 1; }
      bounded 900 "build $name" cmake --build "$dir" -j "$MELLARIN_JOBS" --target mellarin_golden \
        > "$dir.build.log" 2>&1 ||
        { cat "$dir.build.log"; exit 1; }
      mkdir -p "$base/dumps/$name"
      if bounded 600 "golden scenes of $name" "$dir/tests/mellarin_golden" \
           --dump "$base/dumps/$name" | tail -1; then
        [ -n "$reference" ] || reference="$base/dumps/$name"
      else
        failed+=("$name")
      fi
      builds+=("$base/dumps/$name")
    done
  done
done

# Pixels are compared with the first build that gave the committed bytes (or with the first
# build at all), so the differences listed are those of the builds that went wrong.
status=0
[ -n "$reference" ] || reference="${builds[0]}"
others=()
for build in "${builds[@]}"; do [ "$build" = "$reference" ] || others+=("$build"); done
bounded 600 "compare the golden dumps" /usr/bin/python3 \
  "$root/tests/robustness/compare_golden_dumps.py" "$reference" "${others[@]}" || status=1
if [ ${#failed[@]} -gt 0 ]; then
  echo "builds that do not match the committed digests: ${failed[*]}"
  status=1
fi
exit $status
