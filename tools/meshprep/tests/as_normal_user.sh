#!/usr/bin/env bash
# Runs the import sandbox's tests as an unprivileged user (nobody), from copies of the test
# programs in a folder that user can reach, when the suite itself runs as root (as CI does):
# user namespaces, Landlock and seccomp are then set up without any privilege.
# Usage: as_normal_user.sh TESTS_PROGRAM HOSTILE_WORKER
set -euo pipefail
tests=$1 worker=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "the suite runs as a normal user (uid $(id -u)): ImportSandbox.* ran as one already"
  exit 0
fi
command -v setpriv > /dev/null || { echo "setpriv (util-linux) is missing" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$tests" "$worker" "$dir/"
chmod 755 "$dir" "$dir"/*
work="$dir/tmp"
mkdir "$work"
chown 65534:65534 "$work"
# LSan's suppressions may lie where nobody cannot read; the sandbox tests need none.
cd "$dir"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env -u LSAN_OPTIONS HOME="$work" TEST_TMPDIR="$work" \
  HOSTILE_IMPORT_WORKER="$dir/$(basename "$worker")" \
  "$dir/$(basename "$tests")" --gtest_filter='ImportSandbox.*'
