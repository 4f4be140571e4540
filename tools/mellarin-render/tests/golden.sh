#!/usr/bin/env bash
# Renders a model and compares the SHA-256 of the decoded pixels with the expected one.
# Usage: golden.sh PROGRAM PROBE WORKDIR DIGEST INPUT ARGS...
set -euo pipefail
program=$1 probe=$2 work=$3 digest=$4 input=$5
shift 5
mkdir -p "$work"
"$program" "$@" "$input" -o "$work/out.png"
actual=$("$probe" "$work/out.png" --raw | sha256sum | cut -d' ' -f1)
echo "$("$probe" "$work/out.png") $actual"
if [ "$actual" != "$digest" ]; then
  echo "digest differs: expected $digest, got $actual (picture: $work/out.png)"
  exit 1
fi
