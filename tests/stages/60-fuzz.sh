#!/usr/bin/env bash
# libFuzzer: each target replays its seed corpus and regression inputs, then fuzzes for
# MELLARIN_FUZZ_SECONDS (default 60). For the library's entry points any crash, broken check,
# leak or slow input fails the stage at once. The mesh import goes through the importer
# library, which crashes, hangs and leaks on hostile files by itself (the program imports in a
# child process for that reason); its fuzzer keeps going past such faults, and afterwards
# every input it left is run again and fails the stage unless the fault lies inside the
# importer library. Inputs that failed are left in build-test/fuzz/artifacts/, to be added to
# fuzz/regressions/<target>/ once fixed.
set -euo pipefail
root=${MELLARIN_ROOT:?}
seconds=${MELLARIN_FUZZ_SECONDS:-60}
dir="$root/build-test/fuzz"
rm -rf "$dir"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMELLARIN_BUILD_FUZZERS=ON -DMELLARIN_SANITIZE=address,undefined -DMELLARIN_BUILD_TESTS=OFF \
  -DMELLARIN_BUILD_BENCH=OFF -DMELLARIN_BUILD_BINDINGS=OFF
targets=(render box mesh_import)
cmake --build "$dir" -j "$MELLARIN_JOBS" --target "${targets[@]/#/mellarin_fuzz_}"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/robustness/lsan-suppressions.txt"
mkdir -p "$dir/artifacts"
for target in "${targets[@]}"; do
  fuzzer="$dir/fuzz/mellarin_fuzz_$target"
  inputs=("$root/fuzz/corpus/$target")
  [ -d "$root/fuzz/regressions/$target" ] && inputs+=("$root/fuzz/regressions/$target")
  # New inputs go to a scratch corpus, never into the committed seeds.
  work="$dir/corpus/$target"
  mkdir -p "$work"
  artifacts="$dir/artifacts/$target-"
  # The importer takes seconds on some inputs; a shorter bound keeps its fuzzer busy.
  timeout=10
  if [ "$target" = mesh_import ]; then timeout=2; fi
  options=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts")
  echo "--- $target: replaying ${inputs[*]}"
  "$fuzzer" -runs=0 "${inputs[@]}"
  echo "--- $target: fuzzing for $seconds s"
  if [ "$target" = mesh_import ]; then
    # Its exit status only says that some input failed; the sorting below decides.
    "$fuzzer" "${options[@]}" -fork="$MELLARIN_JOBS" -ignore_crashes=1 -ignore_timeouts=1 \
      -ignore_ooms=1 "$work" "${inputs[@]}" > "$dir/mesh_import-fuzz.log" 2>&1 || true
    grep -E '^#[0-9]+: cov:' "$dir/mesh_import-fuzz.log" | tail -1
    /usr/bin/python3 "$root/tests/robustness/check_fuzz_artifacts.py" "$fuzzer" "$artifacts" "$timeout"
  elif [ "$target" = render ]; then
    # A render call costs pixels times triangles: one fuzzing process per core.
    "$fuzzer" "${options[@]}" -fork="$MELLARIN_JOBS" "$work" "${inputs[@]}"
  else
    "$fuzzer" "${options[@]}" -max_len=12 "$work" "${inputs[@]}"
  fi
done
