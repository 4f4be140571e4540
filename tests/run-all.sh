#!/usr/bin/env bash
# The whole test suite: installs what is missing, then runs every stage in tests/stages in
# order (each configures and builds from scratch in its own folder under build-test/).
# Usage: tests/run-all.sh [stage-name-pattern]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tests/install-deps.sh
export MELLARIN_ROOT="$root"
export MELLARIN_JOBS=${MELLARIN_JOBS:-$(nproc)}
pattern=${1:-}
passed=0
failed=0
failed_names=()
for stage in tests/stages/*.sh; do
  name=$(basename "$stage" .sh)
  if [ -n "$pattern" ] && [[ "$name" != *$pattern* ]]; then continue; fi
  echo "=== stage $name"
  start=$(date +%s)
  if bash "$stage"; then
    passed=$((passed + 1))
    echo "=== stage $name passed in $(( $(date +%s) - start )) s"
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    echo "=== stage $name FAILED in $(( $(date +%s) - start )) s"
  fi
done
[ $failed -eq 0 ] || echo "failed stages: ${failed_names[*]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
