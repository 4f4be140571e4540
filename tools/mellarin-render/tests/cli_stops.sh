#!/usr/bin/env bash
# Stops: SIGTERM or SIGINT in the middle of a batch leaves no temporary file and no import
# child, prints the summary so far and exits with 128 + the signal's number; a closed output
# (a pipe into head) is an error, not a silent death.
set -uo pipefail
program=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work/in" && cd "$work"
# A sphere of 80,000 triangles: long enough to import and render that a signal lands in the
# middle of every step.
python3 "$here/make_sphere_obj.py" 200 in/sphere.obj
for i in 1 2 3 4 5 6 7 8; do cp in/sphere.obj "in/s$i.obj"; done
failures=0
check() { if ! eval "$1"; then echo "FAIL: $1"; failures=$((failures + 1)); fi; }
children() { pgrep -f -- "--internal-import-worker [0-9]+ in/s" | wc -l; }

# Signals at different moments of the batch: during imports, renders and PNG writes.
delays=(0.05 0.2 0.4 0.7 1.0 1.5)
signals=(TERM INT TERM INT TERM INT)
for k in "${!delays[@]}"; do
  sig=${signals[$k]}
  rm -rf out && mkdir out
  "$program" --size 700 --ssaa 1 -j 3 in/s*.obj --out-dir out > stdout.txt 2> stderr.txt &
  pid=$!
  # The moments count from the batch's first import child, not from the start: before main
  # runs (slow under sanitizers) a signal kills the program the default way, before any file
  # or child exists, and with no summary to print.
  for _ in $(seq 250); do [ "$(children)" -gt 0 ] && break; sleep 0.02; done
  sleep "${delays[$k]}"
  kill -s "$sig" "$pid"
  wait "$pid"
  status=$?
  want=$((128 + $(kill -l "$sig")))
  # It may have finished before the signal arrived; then there is nothing to check.
  if [ "$status" -eq 0 ]; then continue; fi
  check "[ $status -eq $want ]"
  check '[ -z "$(find out -name ".*" -type f)" ]'
  check 'grep -q -E "^[0-9]+ of [0-9]+ files rendered, [0-9]+ failed, [0-9.]+ s, [0-9]+ not finished$" stdout.txt'
  # Import children die with their parent; give the kernel a moment to deliver.
  for _ in 1 2 3 4 5 6 7 8 9 10; do [ "$(children)" -eq 0 ] && break; sleep 0.1; done
  check '[ "$(children)" -eq 0 ]'
  for png in out/*.png; do
    [ -e "$png" ] || continue
    check "head -c 8 '$png' | od -An -c | grep -q 'P   N   G'"
  done
done

# A parent killed outright (no chance to clean up) still takes its import child along.
"$program" --size 16 --ssaa 1 in/s1.obj -o killed.png 2> /dev/null &
pid=$!
for _ in $(seq 50); do [ "$(children)" -gt 0 ] && break; sleep 0.02; done
kill -KILL "$pid"
wait "$pid" 2> /dev/null
for _ in 1 2 3 4 5 6 7 8 9 10; do [ "$(children)" -eq 0 ] && break; sleep 0.1; done
check '[ "$(children)" -eq 0 ]'

# --stats into a pipe that closes after one line: an error, no litter.
rm -rf out && mkdir out
"$program" --size 32 --ssaa 1 -j 2 --stats in/s*.obj --out-dir out 2> pipe-err.txt | head -1 > first.txt
status=${PIPESTATUS[0]}
check '[ "$status" -eq 1 ]'
check '[ "$(wc -l < first.txt)" -eq 1 ]'
check 'grep -q "cannot write the standard output: Broken pipe" pipe-err.txt'
check '[ -z "$(find out -name ".*" -type f)" ]'
echo "$failures failures"
[ "$failures" -eq 0 ]
