#!/usr/bin/env bash
# The whole test suite: installs what is missing (packages/run.txt, bindings.txt, test.txt),
# then runs every stage in tests/stages in order (each configures and builds from scratch in
# its own folder under build-test/).
# Usage: tests/run-all.sh [stage-name-pattern]
#
# Every stage has a wall-clock budget, so that a stuck process ends its stage instead of the
# whole run. A stage file declares its own with a line
#     # budget-seconds: N
# (any stage file without one gets DEFAULT_BUDGET_SECONDS); MELLARIN_BUDGET_SCALE multiplies
# every budget, for a machine slower than the ones they were measured on. The budgets are
# several times what a stage takes on two cores, busy or not, and at most 30 minutes, so that
# a stuck stage and all the others still end inside CI's 90 minutes. When a budget runs
# out, one line names the process that had been running longest and what started it, the
# stage and everything it started get SIGTERM and 30 s later SIGKILL, and the stage counts as
# failed; the next stage runs as usual. `timeout -k` bounds the stage as well, a little past
# its budget, in case this script itself is stopped. Long-running processes inside a stage
# carry bounds of their own (the stages' `bounded` helper, CTest's --timeout, the fuzz
# session watchdog), which fire first and say more.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash packages/install.sh run bindings test
export MELLARIN_ROOT="$root"
export MELLARIN_JOBS=${MELLARIN_JOBS:-$(nproc)}
DEFAULT_BUDGET_SECONDS=1800
KILL_AFTER_SECONDS=30
pattern=${1:-}

stage_budget() {
  local declared
  declared=$(sed -n 's/^# budget-seconds: *\([0-9][0-9]*\) *$/\1/p' "$1" | head -1)
  awk -v b="${declared:-$DEFAULT_BUDGET_SECONDS}" -v s="${MELLARIN_BUDGET_SCALE:-1}" \
    'BEGIN { printf "%d\n", b * s + 0.5 }'
}

# descendants PID: every process below PID, from one snapshot of the process table.
descendants() {
  ps -e -o pid=,ppid= | awk -v top="$1" '
    { parent[$1] = $2; pids[NR] = $1 }
    END {
      for (i = 1; i <= NR; i++) {
        p = pids[i]; q = parent[p]
        while (q != "" && q != top && q > 1) q = parent[q]
        if (q == top) print p
      }
    }'
}

# What the stage was doing: the process below it that has run longest without children of
# its own, with the chain of commands that started it.
describe_running() {
  local top=$1 pids
  pids=$(descendants "$top" | tr '\n' ',' | sed 's/,$//')
  [ -n "$pids" ] || { echo "nothing (the stage's shell itself)"; return; }
  ps -o pid=,ppid=,etimes=,args= -p "$pids" | awk -v top="$top" '
    { pid = $1; parent[pid] = $2; age[pid] = $3; has_child[$2] = 1
      $1 = $2 = $3 = ""; sub(/^ +/, ""); args[pid] = $0; order[NR] = pid }
    END {
      best = ""
      for (i = 1; i <= NR; i++) {
        p = order[i]
        if (!(p in has_child) && (best == "" || age[p] > age[best])) best = p
      }
      chain = ""
      for (q = parent[best]; q in args; q = parent[q]) {
        n = split(args[q], word, " "); name = word[1]; sub(/.*\//, "", name)
        if (name ~ /^(bash|sh|python3|env|timeout)$/ && n > 1) {
          extra = word[2]; sub(/.*\//, "", extra); name = name " " extra
        }
        chain = name (chain == "" ? "" : " > " chain)
      }
      text = args[best]
      if (length(text) > 200) text = substr(text, 1, 200) "..."
      printf "%s (pid %s, running for %d s)%s\n", text, best, age[best],
             chain == "" ? "" : ", started by " chain
    }'
}

# stop_tree PID: SIGTERM to PID and everything below it, SIGKILL to what is left later.
stop_tree() {
  local pids
  pids="$1 $(descendants "$1" | tr '\n' ' ')"
  # shellcheck disable=SC2086 # a list of process ids
  kill -TERM $pids 2>/dev/null || true
  local waited=0
  while [ $waited -lt $KILL_AFTER_SECONDS ]; do
    # Ended processes may linger as zombies until their parents collect them.
    # shellcheck disable=SC2086
    ps -o stat= -p "$(echo $pids | tr ' ' ',')" 2>/dev/null | grep -q -v '^Z' || return 0
    sleep 1
    waited=$((waited + 1))
  done
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
}

running_stage=""
on_signal() {
  [ -z "$running_stage" ] || stop_tree "$running_stage"
  echo "=== interrupted"
  exit 130
}
trap on_signal INT TERM HUP

# run_stage FILE BUDGET: the stage's exit status (124 if its budget ran out).
run_stage() {
  local stage=$1 budget=$2 start pid status
  start=$(date +%s)
  timeout -k "$KILL_AFTER_SECONDS" $((budget + 2 * KILL_AFTER_SECONDS)) bash "$stage" < /dev/null &
  pid=$!
  running_stage=$pid
  while kill -0 "$pid" 2>/dev/null; do
    if [ $(($(date +%s) - start)) -ge "$budget" ]; then
      echo "=== stage $(basename "$stage" .sh) out of its $budget s budget while running:" \
           "$(describe_running "$pid")"
      stop_tree "$pid"
      wait "$pid" 2>/dev/null || true
      running_stage=""
      return 124
    fi
    sleep 1
  done
  status=0
  wait "$pid" || status=$?
  running_stage=""
  return "$status"
}

passed=0
failed=0
failed_names=()
summary=()
suite_start=$(date +%s)
echo "=== $MELLARIN_JOBS jobs on $(nproc) available cores" \
     "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
for stage in tests/stages/*.sh; do
  name=$(basename "$stage" .sh)
  if [ -n "$pattern" ] && [[ "$name" != *$pattern* ]]; then continue; fi
  budget=$(stage_budget "$stage")
  echo "=== stage $name (budget $budget s)"
  start=$(date +%s)
  status=0
  run_stage "$stage" "$budget" || status=$?
  seconds=$(( $(date +%s) - start ))
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    verdict=passed
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    verdict=FAILED
  fi
  echo "=== stage $name $verdict in $seconds s"
  summary+=("$(printf '%-24s %-7s %6d s  (budget %d s, load average then %s)' "$name" "$verdict" \
    "$seconds" "$budget" "$(cut -d' ' -f1 /proc/loadavg)")")
done
echo "=== stage times"
for line in "${summary[@]}"; do echo "  $line"; done
echo "  total                            $(( $(date +%s) - suite_start )) s"
[ $failed -eq 0 ] || echo "failed stages: ${failed_names[*]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
