#!/usr/bin/env bash
# The whole suite the way CI runs it (a clean clone of this checkout's HEAD, CI=true, no
# stdin), optionally with every core kept busy by an unrelated CPU load, or restricted to a
# few cores, to show that no result depends on the machine's load or size. The load is
# started and stopped here (plain busy loops, one per core); nothing of it is left behind.
# Usage: tests/prove-under-load.sh [--busy] [--cpus LIST] [--clone DIR] [stage-pattern]
#   --busy       one busy loop per core of the machine while the suite runs
#   --cpus LIST  run the suite under taskset -c LIST with MELLARIN_JOBS set to its size
#   --clone DIR  where the clean clone goes (default: a new folder under /tmp, removed after)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
busy=0
cpus=""
clone=""
pattern=""
while [ $# -gt 0 ]; do
  case $1 in
    --busy) busy=1 ;;
    --cpus) cpus=$2; shift ;;
    --clone) clone=$2; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) pattern=$1 ;;
  esac
  shift
done

keep_clone=1
if [ -z "$clone" ]; then
  clone=$(mktemp -d /tmp/mellarin-proof.XXXXXX)
  keep_clone=0
fi
loops=()
finish() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ "$keep_clone" -eq 1 ] || rm -rf "$clone"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

rm -rf "$clone"
git clone --quiet "$root" "$clone"
echo "clean clone of $(git -C "$clone" log -1 --format='%h %s') in $clone"

if [ "$busy" -eq 1 ]; then
  for _ in $(seq "$(nproc --all)"); do
    bash -c 'while :; do :; done' &
    loops+=($!)
  done
  echo "CPU load: ${#loops[@]} busy loops, one per core"
fi

run=(bash tests/run-all.sh)
[ -z "$pattern" ] || run+=("$pattern")
jobs_env=()
if [ -n "$cpus" ]; then
  count=$(taskset -c "$cpus" nproc)
  run=(taskset -c "$cpus" "${run[@]}")
  jobs_env=(MELLARIN_JOBS="$count")
  echo "restricted to cores $cpus ($count), MELLARIN_JOBS=$count"
fi
start=$(date +%s)
status=0
(cd "$clone" && env CI=true "${jobs_env[@]}" "${run[@]}" < /dev/null) || status=$?
echo "suite finished with status $status after $(( $(date +%s) - start )) s" \
     "(load average now $(cut -d' ' -f1-3 /proc/loadavg))"
exit "$status"
