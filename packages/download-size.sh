#!/usr/bin/env bash
# What installing the named lists (run, bindings, test) downloads on a bare Debian 12: the
# packages apt would install, without recommends, onto a system holding only the required
# ones and what they depend on, and the sum of their .deb sizes. Needs no root and changes
# nothing: apt simulates against a copy of this machine's package status cut down to that
# base. Usage: packages/download-size.sh PURPOSE...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || { echo "usage: $0 PURPOSE... (run, bindings, test)" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
/usr/bin/python3 - /var/lib/dpkg/status "$scratch/status" <<'PY'
import re, sys
stanzas = [s for s in open(sys.argv[1]).read().split("\n\n") if "Status: install ok installed" in s]
by_name, provided = {}, {}
for s in stanzas:
    name = re.search(r"^Package: (\S+)$", s, re.M).group(1)
    by_name[name] = s
    p = re.search(r"^Provides: (.*)$", s, re.M)
    for entry in (p.group(1).split(",") if p else []):
        provided.setdefault(entry.split()[0], name)
def depends(s):
    for field in ("Depends", "Pre-Depends"):
        m = re.search(rf"^{field}: (.*)$", s, re.M)
        for group in (m.group(1).split(",") if m else []):
            for choice in group.split("|"):
                n = choice.split()[0].split(":")[0]
                if n in by_name or n in provided:
                    yield by_name.get(n) and n or provided[n]
                    break
todo = [n for n, s in by_name.items()
        if re.search(r"^(Priority: required|Essential: yes)$", s, re.M)]
base = set()
while todo:
    n = todo.pop()
    if n not in base:
        base.add(n)
        todo += depends(by_name[n])
open(sys.argv[2], "w").write("\n\n".join(by_name[n] for n in sorted(base)) + "\n\n")
PY
mapfile -t wanted < <(bash "$here/install.sh" --list "$@")
apt-get -o Dir::State::status="$scratch/status" -o Debug::NoLocking=1 -s -qq install \
  --no-install-recommends "${wanted[@]}" | awk '/^Inst /{print $2}' > "$scratch/packages"
xargs apt-cache show --no-all-versions < "$scratch/packages" |
  awk -v n="$(wc -l < "$scratch/packages")" -v what="$*" \
    '/^Size: /{s += $2} END {printf "%s: %d packages, %.1f MiB to download\n", what, n, s / 1048576}'
