#!/usr/bin/env bash
# Quick start: installs what is missing, builds mellarin-render and renders the shipped
# Stanford bunny to out/bunny.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tests/install-deps.sh"
build="$root/build-sample"
log="$build/build.log"
mkdir -p "$build"
echo "building mellarin-render in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELLARIN_BUILD_TESTS=OFF \
  -DMELLARIN_BUILD_BENCH=OFF > "$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$build" --target mellarin-render -j "$(nproc)" >> "$log" 2>&1 ||
  { cat "$log"; exit 1; }
mkdir -p "$root/out"
out="$root/out/bunny.png"
"$build/tools/mellarin-render/mellarin-render" --stats "$root/tools/samples/bunny.ply" -o "$out"
echo "wrote $out"
