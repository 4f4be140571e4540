#!/usr/bin/env bash
# Installs the Debian packages of the named lists (run, bindings, test: packages/NAME.txt)
# that are not installed yet; with every package present it changes nothing and needs no root.
# Usage: packages/install.sh PURPOSE... (e.g. `run`, or `run bindings test`)
#        packages/install.sh --list PURPOSE...   prints the packages, one a line, and stops
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list_only=0
if [ "${1:-}" = --list ]; then list_only=1; shift; fi
[ $# -gt 0 ] || { echo "usage: $0 [--list] PURPOSE... (one of: run bindings test)" >&2; exit 2; }
wanted=()
for purpose in "$@"; do
  file="$here/$purpose.txt"
  [ -f "$file" ] || { echo "no package list $file" >&2; exit 2; }
  while read -r pkg; do
    pkg=${pkg%%#*}
    pkg=$(echo "$pkg" | xargs)
    [ -n "$pkg" ] && wanted+=("$pkg")
  done < "$file"
done
mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++')
if [ $list_only -eq 1 ]; then printf '%s\n' "${wanted[@]}"; exit 0; fi
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0
echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
