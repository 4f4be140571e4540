#!/usr/bin/env bash
# A third instruction set, and the JavaScript package around it: the library built for
# WebAssembly (bindings/js/wasm, Clang 14 + wasi-libc) must give the committed golden digests
# and arithmetic fingerprints under Node; its tangent must equal glibc's for every argument the
# camera can pass, and its fmaf glibc's on sums just off halfway points; the npm package's
# tests compare it with the native library (pictures through the Python binding, cameras with
# the Python and C++ framing) and readModel/renderModel with mellarin-render's pictures; the
# viewer, in headless chromium, must show model files from the library calls it records, each
# of which gives the native library's bytes and is the call the program's own code makes, and
# must show STL, PLY and OBJ files with the bytes mellarin-render gives, and refuse bad,
# oversized or slow files in words, a new file replacing the one still being prepared.
# budget-seconds: 1200
set -euo pipefail
root=${MELLARIN_ROOT:?}
base="$root/build-test/wasm-js"
js="$root/bindings/js"
jobs=${MELLARIN_JOBS:-4}
rm -rf "$base"
mkdir -p "$base"
command -v npm > /dev/null || { echo "npm is missing (Debian: apt-get install npm)"; exit 1; }
echo "node $(node --version), npm $(npm --version)"

echo "--- native library and mellarin-render (the reference)"
cmake -S "$root" -B "$base/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELLARIN_BUILD_TESTS=OFF \
  -DMELLARIN_BUILD_BENCH=OFF -DMELLARIN_BUILD_BINDINGS=OFF > "$base/native.configure.log" 2>&1 ||
  { cat "$base/native.configure.log"; exit 1; }
timeout -k 10 1200 cmake --build "$base/native" -j "$jobs" --target mellarin_core mellarin-render \
  > "$base/native.build.log" 2>&1 || { cat "$base/native.build.log"; exit 1; }

echo "--- npm ci, npm run build (the WebAssembly module and the viewer's files)"
timeout -k 10 600 npm --prefix "$js" ci --no-audit --no-fund
export MELLARIN_WASM_BUILD_DIR="$base/wasm"
# A user's machine may have binaryen installed, whose wasm-opt Clang runs after an optimised
# link unless the toolchain file stops it: the modules are built here with a wasm-opt first on
# PATH that fails when run.
mkdir -p "$base/failing-wasm-opt"
printf '#!/bin/sh\necho "wasm-opt must not run on the link: $*" >&2\nexit 1\n' \
  > "$base/failing-wasm-opt/wasm-opt"
chmod +x "$base/failing-wasm-opt/wasm-opt"
PATH="$base/failing-wasm-opt:$PATH" MELLARIN_JOBS=$jobs timeout -k 10 1200 \
  npm --prefix "$js" run build

echo "--- golden scenes and arithmetic fingerprints under Node"
mkdir -p "$base/dumps/wasm32"
if ! timeout -k 10 600 node --no-warnings "$js/scripts/run-wasi.mjs" "$base/wasm/mellarin_golden.wasm" \
     --dump "$base/dumps/wasm32"; then
  echo "--- wasm32 differs from the committed digests; native reference for the pixels:"
  CC=gcc CXX=g++ cmake -S "$root" -B "$base/native-golden" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMELLARIN_BUILD_TOOLS=OFF -DMELLARIN_BUILD_BENCH=OFF -DMELLARIN_BUILD_BINDINGS=OFF > /dev/null
  timeout -k 10 1200 cmake --build "$base/native-golden" -j "$jobs" --target mellarin_golden > /dev/null
  mkdir -p "$base/dumps/x86-64"
  "$base/native-golden/tests/mellarin_golden" --dump "$base/dumps/x86-64" | tail -1 || true
  /usr/bin/python3 "$root/tests/robustness/compare_golden_dumps.py" "$base/dumps/x86-64" \
    "$base/dumps/wasm32" || true
  exit 1
fi

echo "--- the SIMD128 lane type: fused multiply-adds lane by lane, and the golden set built with it"
timeout -k 10 300 node --no-warnings "$js/scripts/run-wasi.mjs" "$base/wasm/mellarin_lanes_fma_check.wasm"
cmake -S "$js/wasm" -B "$base/wasm-simd128" -G Ninja -Wno-dev \
  "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchain-wasm32-wasi.cmake" "-DMELLARIN_ARCH_FLAGS=-msimd128" \
  > "$base/wasm-simd128.configure.log" 2>&1 || { cat "$base/wasm-simd128.configure.log"; exit 1; }
timeout -k 10 1200 cmake --build "$base/wasm-simd128" -j "$jobs" --target mellarin_golden \
  > "$base/wasm-simd128.build.log" 2>&1 || { cat "$base/wasm-simd128.build.log"; exit 1; }
timeout -k 10 600 node --no-warnings "$js/scripts/run-wasi.mjs" \
  "$base/wasm-simd128/mellarin_golden.wasm" | tail -1

echo "--- tanf: the module's against glibc's, every float from +0 to +infinity"
gcc -O2 -ffp-contract=off -o "$base/tanf_sweep_native" "$js/wasm/tanf_sweep.c" -lm
timeout -k 10 1200 node "$js/scripts/compare-tanf.mjs" "$base/tanf_sweep_native" \
  "$base/wasm/mellarin_tanf_sweep.wasm" --jobs "$jobs"
timeout -k 10 300 node "$js/scripts/compare-tanf.mjs" "$base/tanf_sweep_native" \
  "$base/wasm/mellarin_tanf_sweep.wasm" --fovs
echo "--- tanf: wasi-libc's own against glibc's (for the record; the module does not use it)"
timeout -k 10 300 node "$js/scripts/compare-tanf.mjs" "$base/tanf_sweep_native" \
  "$base/wasm/mellarin_tanf_sweep_wasi_libc.wasm" --fovs || true
timeout -k 10 1200 node "$js/scripts/compare-tanf.mjs" "$base/tanf_sweep_native" \
  "$base/wasm/mellarin_tanf_sweep_wasi_libc.wasm" 00000000 3fc90fdb --jobs "$jobs" --detail 1 |
  head -8 || true

echo "--- fmaf: the modules' against glibc's on sums just off halfway points, and random operands"
gcc -O2 -ffp-contract=off -o "$base/fmaf_sweep_native" "$js/wasm/fmaf_sweep.c" -lm
"$base/fmaf_sweep_native" > "$base/fmaf.native"
timeout -k 10 300 node --no-warnings "$js/scripts/run-wasi.mjs" "$base/wasm/mellarin_fmaf_sweep.wasm" \
  > "$base/fmaf.wasm"
cat "$base/fmaf.wasm"
if ! cmp -s "$base/fmaf.native" "$base/fmaf.wasm"; then
  echo "--- fmaf differs from glibc's; the first cases of each family that differs (a b c result):"
  for family in $(diff "$base/fmaf.native" "$base/fmaf.wasm" | awk '/^>/ {print $2}'); do
    diff <("$base/fmaf_sweep_native" values "$family" 2000000) \
      <(node --no-warnings "$js/scripts/run-wasi.mjs" "$base/wasm/mellarin_fmaf_sweep.wasm" values \
        "$family" 2000000) | head -6 || true
  done
  exit 1
fi
echo "--- fmaf: wasi-libc's own against glibc's (for the record; the modules do not use it)"
timeout -k 10 300 node --no-warnings "$js/scripts/run-wasi.mjs" \
  "$base/wasm/mellarin_fmaf_sweep_wasi_libc.wasm" | diff "$base/fmaf.native" - || true

echo "--- npm test"
MELLARIN_CORE_LIBRARY="$base/native/src/libmellarin_core.so" MELLARIN_REQUIRE_NATIVE=1 \
  MELLARIN_RENDER="$base/native/tools/mellarin-render/mellarin-render" \
  timeout -k 10 900 npm --prefix "$js" test

echo "--- the viewer in headless chromium"
MELLARIN_CORE_LIBRARY="$base/native/src/libmellarin_core.so" MELLARIN_REQUIRE_NATIVE=1 \
  MELLARIN_RENDER="$base/native/tools/mellarin-render/mellarin-render" \
  timeout -k 10 900 npm --prefix "$js" run test:browser
