#!/usr/bin/env bash
# Batch runs over lists, for runs split across processes or machines: names below --base that
# depend on the file alone, --files-from and --files-from0 with awkward names, --skip-existing
# resuming a run, --report's JSON lines, and the job count on --stats.
set -uo pipefail
program=$1 probe=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
failures=0
check() { if ! eval "$1"; then echo "FAIL: $1"; failures=$((failures + 1)); fi; }
tri() { printf 'v 0 0 0\nv 1 0 0\nv 0 1 %s\nf 1 2 3\n' "${2:-0}" > "$1"; }
mkdir -p B/a B/b
tri B/a/part.obj 0
tri B/b/part.obj 1

# Two runs, one file each, with --base: two pictures named after their folders below B, the
# same names (and bytes) a single run over both gives.
"$program" --size 12 --ssaa 1 --base B B/a/part.obj --out-dir split > /dev/null
"$program" --size 12 --ssaa 1 --base B B/b/part.obj --out-dir split > /dev/null
"$program" --size 12 --ssaa 1 --base B B/a/part.obj B/b/part.obj --out-dir whole > /dev/null
check '[ "$(ls split | tr "\n" " ")" = "a_part.obj.png b_part.obj.png " ]'
check 'cmp -s split/a_part.obj.png whole/a_part.obj.png && cmp -s split/b_part.obj.png whole/b_part.obj.png'
"$program" --size 12 --ssaa 1 --base B --tree B/a/part.obj --out-dir tree > /dev/null
check '[ -f tree/a/part.obj.png ]'
"$program" --size 12 --base B/a B/b/part.obj --out-dir none > /dev/null 2> outside.txt
check '[ $? -eq 2 ] && [ ! -e none ] && grep -q "B/b/part.obj is not below --base B/a" outside.txt'

# Lists: names with spaces, quotes, a leading dash, a backslash and (NUL-separated) a newline.
mkdir -p odd
names=("odd/with space.obj" "odd/-dash.obj" "odd/q\"uo'te.obj" 'odd/back\slash.obj')
for n in "${names[@]}"; do tri "$n"; done
printf '%s\n' "${names[@]}" "" > list.txt
"$program" --size 12 --ssaa 1 --files-from list.txt --out-dir from-file > lines.txt
check '[ $? -eq 0 ] && grep -q "^4 of 4 files rendered" lines.txt'
check '[ -f "from-file/with space.obj.png" ] && [ -f "from-file/-dash.obj.png" ] && [ -f "from-file/q\"uo'"'"'te.obj.png" ] && [ -f "from-file/back\\slash.obj.png" ]'
printf '%s\n' "${names[@]:0:2}" | "$program" --size 12 --ssaa 1 --files-from - B/a/part.obj \
  --out-dir from-stdin > stdin.txt
check '[ $? -eq 0 ] && grep -q "^3 of 3 files rendered" stdin.txt'
newline=$'odd/new\nline.obj'
tri "$newline"
printf '%s\0' "$newline" "odd/-dash.obj" > list0
"$program" --size 12 --ssaa 1 --files-from0 list0 --out-dir from-nul > nul.txt
check '[ $? -eq 0 ] && [ -f "from-nul/new"$'"'\n'"'"line.obj.png" ] && [ -f from-nul/-dash.obj.png ]'
printf 'odd/-dash.obj\0x\n' > nul-in-lines
"$program" --files-from nul-in-lines --out-dir refused > /dev/null 2> nul-refused.txt
check '[ $? -eq 2 ] && [ ! -e refused ] && grep -q -- "--files-from: nul-in-lines: name 1 of the list holds a NUL byte" nul-refused.txt'
: > empty.txt
"$program" --files-from empty.txt --out-dir empty > empty-run.txt
check '[ $? -eq 0 ] && grep -q "^0 of 0 files rendered" empty-run.txt'

# --skip-existing: pictures newer than their models are left alone; a model changed since,
# or a missing picture, is rendered again.
mkdir -p r
for i in 1 2 3; do tri r/m$i.obj $i; done
"$program" --size 12 --ssaa 1 r/m1.obj r/m2.obj r/m3.obj --out-dir resumed > /dev/null
rm resumed/m2.obj.png
touch -d '2000-01-01' resumed/m3.obj.png
before=$(stat -c %Y.%N resumed/m1.obj.png)
"$program" --size 12 --ssaa 1 --stats --skip-existing r/m1.obj r/m2.obj r/m3.obj \
  --out-dir resumed --report resumed.jsonl > resume.txt
check '[ $? -eq 0 ] && [ "$(stat -c %Y.%N resumed/m1.obj.png)" = "$before" ] && [ -f resumed/m2.obj.png ]'
check '[ "$(stat -c %Y resumed/m3.obj.png)" -gt 946771200 ]'
check 'grep -q "^r/m1.obj -> resumed/m1.obj.png: skipped, the picture is newer than the model$" resume.txt'
check 'grep -q -E "^2 of 2 files rendered, 0 failed, [0-9.]+ s, 1 skipped, [0-9]+ jobs$" resume.txt'
python3 - resumed.jsonl <<'PY' || failures=$((failures + 1))
import json, sys
rows = {r["input"]: r for r in map(json.loads, open(sys.argv[1], encoding="utf-8"))}
assert sorted(rows) == ["r/m1.obj", "r/m2.obj", "r/m3.obj"], rows
assert rows["r/m1.obj"]["status"] == "skipped" and rows["r/m1.obj"]["triangles"] == 0, rows
assert rows["r/m2.obj"]["status"] == "ok" and rows["r/m2.obj"]["triangles"] == 1, rows
assert rows["r/m2.obj"]["output"] == "resumed/m2.obj.png", rows
assert all(set(r) == {"input", "output", "status", "error", "triangles", "milliseconds"}
           for r in rows.values()), rows
PY

# --report of a run with a failure and a name that is not UTF-8: one line per input, the
# error's words as on stderr, every name's bytes recoverable.
latin1=$'r/caf\xe9.obj'
tri "$latin1"
printf 'v 0 0 0\nf 1 2 3\n' > r/broken.obj
"$program" --size 12 --ssaa 1 -j 2 r/m1.obj r/broken.obj "$latin1" --out-dir reported \
  --report report.jsonl > /dev/null 2> report-err.txt
check '[ $? -eq 1 ] && [ "$(wc -l < report.jsonl)" -eq 3 ]'
python3 - report.jsonl report-err.txt <<'PY' || failures=$((failures + 1))
import json, os, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
by_name = {os.fsencode(r["input"]): r for r in rows}
assert set(by_name) == {b"r/m1.obj", b"r/broken.obj", b"r/caf\xe9.obj"}, by_name
broken = by_name[b"r/broken.obj"]
assert broken["status"] == "failed" and broken["error"], broken
assert ("mellarin-render: r/broken.obj: " + broken["error"]) in open(sys.argv[2]).read(), broken
assert by_name[b"r/caf\xe9.obj"]["status"] == "ok", rows
assert os.fsencode(by_name[b"r/caf\xe9.obj"]["output"]) == b"reported/caf\xe9.obj.png", rows
assert all(r["milliseconds"] >= 0 for r in rows), rows
PY
"$program" --size 12 r/m1.obj --out-dir x --report /nonexistent-dir/report.jsonl 2> no-report.txt
check '[ $? -eq 1 ] && grep -q -- "--report: /nonexistent-dir/report.jsonl: " no-report.txt'

# The default job count is every core, said on --stats.
"$program" --size 12 --ssaa 1 --stats r/m1.obj r/m2.obj --out-dir jobs > jobs.txt
check 'grep -q -E ", $(nproc) jobs$" jobs.txt'

echo "$failures failures"
[ "$failures" -eq 0 ]
