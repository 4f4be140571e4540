#!/usr/bin/env bash
# Renders every model file under the given folders of Assimp's test models, one program run
# per file. Each run must either render (exit 0, a valid PNG of the asked size, nothing on
# stderr but warnings naming the file) or fail with
# exit status 1 and exactly one line on stderr naming the file; no signal, no hang (each run
# is bounded), no sanitizer report.
# Usage: sweep.sh PROGRAM PROBE WORKDIR FOLDER...
set -uo pipefail
program=$1 probe=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
# Textures, buffers, materials and notes sit beside the models; they are not meshes.
skip='\.(png|jpg|jpeg|tga|bmp|dds|gif|tif|tiff|ktx|ktx2|basis|bin|mtl|material|txt|md|glsl|vert|frag|xsd|html|py|sh|zip|skeleton|pdf|webp)$'
mapfile -d '' files < <(find "$@" -type f -print0 | sort -z)
total=0 rendered=0 failed=0 bad=0
i=0
for file in "${files[@]}"; do
  if [[ "${file,,}" =~ $skip ]]; then continue; fi
  total=$((total + 1)); i=$((i + 1))
  out="$work/$i.png" err="$work/$i.err"
  timeout -k 5 120 "$program" --size 16 --ssaa 1 --no-shadows --import-timeout 30 --import-memory 2048 \
    "$file" -o "$out" 2>"$err" >/dev/null
  status=$?
  lines=$(wc -l < "$err")
  if grep -q -E 'Sanitizer|runtime error:' "$err"; then
    echo "SANITIZER: $file"; cat "$err"; bad=$((bad + 1)); continue
  fi
  case $status in
    0)
      # What the picture misses (a texture, a reference refused) may be said, one warning
      # line each naming the file; nothing else.
      others=$(grep -v -c -F -- "mellarin-render: $file: warning: " "$err")
      if [ "$("$probe" "$out" 2>&1)" != "16 16 opaque" ] || [ "$others" -ne 0 ]; then
        echo "BAD OUTPUT: $file"; cat "$err"; bad=$((bad + 1))
      else
        rendered=$((rendered + 1))
      fi ;;
    1)
      if [ "$lines" -ne 1 ] || ! grep -q -F -- "$file" "$err" || [ -e "$out" ]; then
        echo "BAD FAILURE REPORT ($lines lines, output left: $([ -e "$out" ] && echo yes || echo no)): $file"
        cat "$err"; bad=$((bad + 1))
      else
        failed=$((failed + 1)); echo "failed as expected: $(cat "$err")"
      fi ;;
    *)
      echo "EXIT $status: $file"; cat "$err"; bad=$((bad + 1)) ;;
  esac
done
echo "$total files: $rendered rendered, $failed failed cleanly, $bad wrong"
[ "$total" -gt 0 ] && [ "$bad" -eq 0 ]
