#!/usr/bin/env bash
# libFuzzer: each target replays its seed corpus and regression inputs, then fuzzes for
# MELLARIN_FUZZ_SECONDS (default 60) of wall time, one fuzzing process per core (as many as the
# memory allows). For the library's entry points any crash, broken check, leak or slow input
# fails the stage at once. The mesh import goes through the importer library, which crashes,
# hangs and leaks on hostile files by itself (the program imports in a child process for that
# reason); its fuzzer keeps going past such faults, and afterwards every input it left is run
# again and fails the stage unless the fault lies inside the importer library. Inputs that
# failed are left in build-test/fuzz/artifacts/, to be added to fuzz/regressions/<target>/
# once fixed.
#
# Every fuzzing session runs under tests/robustness/fuzz_session.py: libFuzzer's timeout
# handler allocates inside a signal handler and can deadlock in the sanitizer's allocator, so a
# fuzzer still alive well past its time is looked at with a debugger and ended, not waited on.
# budget-seconds: 1800
set -euo pipefail
source "$(dirname "$0")/common.inc"
root=$MELLARIN_ROOT
seconds=${MELLARIN_FUZZ_SECONDS:-60}
dir="$root/build-test/fuzz"
rm -rf "$dir"
bounded 600 "configure the fuzz build" \
  env CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMELLARIN_BUILD_FUZZERS=ON -DMELLARIN_SANITIZE=address,undefined -DMELLARIN_BUILD_TESTS=OFF \
  -DMELLARIN_BUILD_BENCH=OFF -DMELLARIN_BUILD_BINDINGS=OFF
targets=(render box mesh_import)
bounded 1200 "build the fuzzers" \
  cmake --build "$dir" -j "$MELLARIN_JOBS" --target "${targets[@]/#/mellarin_fuzz_}"

# Out of memory must be a report, never a machine that runs out: each process may hold
# rss_mb (libFuzzer checks it from a thread of its own, and a single larger allocation is
# reported from the allocation itself through -malloc_limit_mb), and no more processes fuzz
# at once than the free memory holds.
rss_mb=2048
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
jobs=$(( available_mb / (rss_mb + 512) ))
[ "$jobs" -le "$MELLARIN_JOBS" ] || jobs=$MELLARIN_JOBS
[ "$jobs" -ge 1 ] || jobs=1
export MELLARIN_FUZZ_RSS_MB=$rss_mb
echo "fuzzing: $jobs processes (of $MELLARIN_JOBS cores, ${available_mb} MB free) x $seconds s" \
     "per target = $(( jobs * seconds )) process-seconds per target"

# Reports are written unsymbolized (symbolize=0) where a script reads them afterwards; the
# fuzzers' own output stays symbolized for people.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/robustness/lsan-suppressions.txt"
mkdir -p "$dir/artifacts"
# The unit bounds are for a loaded machine: a slow unit is not yet a hang, and a long bound
# means libFuzzer's timeout handler (the path that can deadlock) is rarely entered at all.
# The importer takes seconds on some inputs; its shorter bound keeps its fuzzer busy.
for target in "${targets[@]}"; do
  fuzzer="$dir/fuzz/mellarin_fuzz_$target"
  inputs=("$root/fuzz/corpus/$target")
  [ -d "$root/fuzz/regressions/$target" ] && inputs+=("$root/fuzz/regressions/$target")
  # New inputs go to a scratch corpus, never into the committed seeds.
  work="$dir/corpus/$target"
  mkdir -p "$work"
  artifacts="$dir/artifacts/$target-"
  timeout=30
  if [ "$target" = mesh_import ]; then timeout=10; fi
  options=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss_mb"
           -malloc_limit_mb="$rss_mb" -print_final_stats=1 -artifact_prefix="$artifacts")
  # Past its time a session may still finish the unit it is in and its jobs' bookkeeping.
  session=(/usr/bin/python3 "$root/tests/robustness/fuzz_session.py" --seconds "$seconds"
           --grace $(( 120 + 4 * timeout )))
  echo "--- $target: replaying ${inputs[*]}"
  bounded 900 "replay the $target inputs" "$fuzzer" -runs=0 "${inputs[@]}"
  echo "--- $target: fuzzing for $seconds s"
  if [ "$target" = mesh_import ]; then
    # Its exit status only says that some input failed; the sorting below decides. The
    # session still fails if the fuzzer was stuck outside the importer. Its processes' reports
    # are kept, one file each and unsymbolized, for that sorting: a fault that depended on the
    # inputs before it does not fail again alone, and its report is all there is of it.
    reports="$dir/reports/mesh_import"
    mkdir -p "$dir/reports"
    ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$reports:symbolize=0" \
    UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports:symbolize=0" \
      "${session[@]}" --ignore-status --log "$dir/mesh_import-fuzz.log" -- "$fuzzer" \
      "${options[@]}" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      "$work" "${inputs[@]}"
    grep -E '^#[0-9]+: cov:' "$dir/mesh_import-fuzz.log" | tail -1 || true
    bounded 1200 "re-run the mesh_import fuzz artifacts" /usr/bin/python3 \
      "$root/tests/robustness/check_fuzz_artifacts.py" "$fuzzer" "$artifacts" "$reports"
  elif [ "$target" = render ]; then
    # A render call costs pixels times triangles: one fuzzing process per core.
    "${session[@]}" -- "$fuzzer" "${options[@]}" -fork="$jobs" "$work" "${inputs[@]}"
  else
    "${session[@]}" -- "$fuzzer" "${options[@]}" -max_len=12 "$work" "${inputs[@]}"
  fi
done
