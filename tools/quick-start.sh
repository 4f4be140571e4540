#!/usr/bin/env bash
# Quick start: installs the packages the program needs (packages/run.txt) that are missing,
# builds mellarin-render alone, renders the shipped Stanford bunny to out/bunny.png and says
# where the program is. With --prefix DIR it also installs the program and the library there.
# Usage: tools/quick-start.sh [--prefix DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=
case "${1:-}" in
  --prefix) prefix=${2:?--prefix needs a folder}; prefix=$(mkdir -p "$prefix" && cd "$prefix" && pwd) ;;
  "") ;;
  *) echo "usage: $0 [--prefix DIR]" >&2; exit 2 ;;
esac
bash "$root/packages/install.sh" run
build="$root/build-quick"
log="$build/build.log"
mkdir -p "$build"
echo "building mellarin-render in $build (log: $log)"
start=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELLARIN_BUILD_TESTS=OFF \
  -DMELLARIN_BUILD_BENCH=OFF > "$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$build" --target mellarin-render -j "${MELLARIN_JOBS:-$(nproc)}" >> "$log" 2>&1 ||
  { cat "$log"; exit 1; }
echo "built in $(($(date +%s) - start)) s"
program="$build/tools/mellarin-render/mellarin-render"
if [ -n "$prefix" ]; then
  cmake --install "$build" --prefix "$prefix" >> "$log" 2>&1 || { cat "$log"; exit 1; }
  program="$prefix/bin/mellarin-render"
fi
mkdir -p "$root/out"
out="$root/out/bunny.png"
"$program" --stats "$root/tools/samples/bunny.ply" -o "$out"
echo "wrote $out"
echo
echo "the program: $program"
echo "to call it as mellarin-render, put its folder on PATH:"
echo "  export PATH=\"$(dirname "$program"):\$PATH\""
