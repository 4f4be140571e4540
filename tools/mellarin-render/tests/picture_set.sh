#!/usr/bin/env bash
# The picture test set (pictures/set.tsv): renders each model and measures its look from the
# pixels with picture_measure; prints one line per model with the figure and fails if any is
# out of bounds. Lines of models/... are skipped when the test models are not installed.
# Usage: picture_set.sh PROGRAM MEASURE WORKDIR MODELS_DIR
set -uo pipefail
program=$1 measure=$2 work=$3 models=$4
here=$(cd "$(dirname "$0")/pictures" && pwd)
rm -rf "$work"
mkdir -p "$work"
# The iso view looks from azimuth 45, elevation 30: this is the direction towards the eye.
viewer=0.612372,0.5,0.612372
small=(--size 96 --ssaa 1 --transparent)
bad=0
render() {  # render OUT FILE ARGS...
  local out=$1 file=$2
  shift 2
  "$program" "${small[@]}" "$@" "$file" -o "$out" 2>"$work/err" >/dev/null ||
    { echo "RENDER FAILED: $file $*: $(cat "$work/err")"; return 1; }
}
below() { awk -v v="$1" -v max="$2" 'BEGIN { exit !(v <= max) }'; }
while IFS=$'\t' read -r check model args; do
  case $check in ''|'#'*|check) continue ;; esac
  case $model in
    models/*) file="$models/${model#models/}"; [ -e "$file" ] || continue ;;
    *) file="$here/$model" ;;
  esac
  # Models made for the line: MODEL.obj>3ds, the OBJ written as a 3DS file with no material;
  # SCRIPT.py[:WHAT]>EXT, the file the script writes (a fresh folder each); MODEL.scad>3mf, what OpenSCAD exports (the
  # line is skipped where it is not installed).
  case $file in
    *.obj'>3ds')
      [ -e "${file%>3ds}" ] || continue
      python3 "$here/../up_axis/obj_to_3ds.py" "${file%>3ds}" "$work/made.3ds"
      file="$work/made.3ds" ;;
    *.py'>'* | *.py:*'>'*)
      # SCRIPT.py>EXT, or SCRIPT.py:WHAT>EXT for a script that makes several.
      made="$work/made/made.${file##*>}"
      script=${file%>*} what=
      case $script in *.py:*) what=${script##*:} script=${script%:*} ;; esac
      rm -rf "$work/made" && mkdir -p "$work/made"
      python3 "$script" $what "$made" || { echo "CANNOT MAKE $model"; bad=$((bad + 1)); continue; }
      file=$made ;;
    *.scad'>3mf')
      command -v openscad >/dev/null || continue
      rm -f "$work/made.3mf"
      openscad -o "$work/made.3mf" "${file%>3mf}" >/dev/null 2>&1 ||
        { echo "CANNOT MAKE $model"; bad=$((bad + 1)); continue; }
      file="$work/made.3mf" ;;
  esac
  extra=()
  [ "$args" != - ] && read -r -a extra <<< "$args"
  a="$work/a.png" b="$work/b.png"
  case $check in
    facing)
      render "$a" "$file" "${extra[@]}" --no-shadows --fill 0 --light "$viewer" &&
        render "$b" "$file" "${extra[@]}" --no-shadows --fill 0 --light "$viewer" --diffuse 0 ||
        { bad=$((bad + 1)); continue; }
      share=$("$measure" unchanged "$a" "$b")
      if below "$share" 0.03; then verdict=ok; else verdict=BAD; bad=$((bad + 1)); fi
      echo "$verdict facing $share $model" ;;
    ambient)
      render "$a" "$file" "${extra[@]}" &&
        render "$b" "$file" "${extra[@]}" --no-shadows --fill 0 --diffuse 0 ||
        { bad=$((bad + 1)); continue; }
      share=$("$measure" unchanged "$a" "$b")
      if below "$share" 0.03; then verdict=ok; else verdict=BAD; bad=$((bad + 1)); fi
      echo "$verdict ambient $share $model" ;;
    shadow)
      render "$a" "$file" "${extra[@]}" && render "$b" "$file" "${extra[@]}" --no-shadows ||
        { bad=$((bad + 1)); continue; }
      read -r share ratio < <("$measure" darker "$a" "$b")
      if ! below 0.02 "$share" || ! below "$ratio" 0.8; then verdict=BAD; bad=$((bad + 1)); else verdict=ok; fi
      echo "$verdict shadow $share $ratio $model" ;;
    tinted)
      render "$a" "$file" "${extra[@]}" --color 1,0,0 || { bad=$((bad + 1)); continue; }
      share=$("$measure" red "$a")
      if below 0.9 "$share"; then verdict=ok; else verdict=BAD; bad=$((bad + 1)); fi
      echo "$verdict tinted $share $model" ;;
    framed)
      render "$a" "$file" "${extra[@]}" || { bad=$((bad + 1)); continue; }
      share=$("$measure" covered "$a")
      if below "$share" 0.9; then verdict=ok; else verdict=BAD; bad=$((bad + 1)); fi
      echo "$verdict framed $share $model" ;;
    detail)
      render "$a" "$file" "${extra[@]}" || { bad=$((bad + 1)); continue; }
      share=$("$measure" red "$a")
      if below 0.1 "$share" && below "$share" 0.8; then verdict=ok; else verdict=BAD; bad=$((bad + 1)); fi
      echo "$verdict detail $share $model" ;;
    cutout)
      render "$a" "$file" "${extra[@]}" || { bad=$((bad + 1)); continue; }
      share=$("$measure" fill "$a")
      if below "$share" 0.85 && below 0.7 "$share"; then verdict=ok; else verdict=BAD; bad=$((bad + 1)); fi
      echo "$verdict cutout $share $model" ;;
    whole)
      render "$a" "$file" "${extra[@]}" || { bad=$((bad + 1)); continue; }
      pieces=$("$measure" parts "$a")
      if [ "$pieces" = 1 ]; then verdict=ok; else verdict=BAD; bad=$((bad + 1)); fi
      echo "$verdict whole $pieces $model" ;;
    red)
      render "$a" "$file" "${extra[@]}" --color 0,0,1 || { bad=$((bad + 1)); continue; }
      share=$("$measure" red "$a")
      if below 0.9 "$share"; then verdict=ok; else verdict=BAD; bad=$((bad + 1)); fi
      echo "$verdict red $share $model" ;;
    empty)
      rm -f "$a"
      "$program" "${small[@]}" "${extra[@]}" "$file" -o "$a" 2>"$work/err" >/dev/null
      status=$?
      lines=$(wc -l < "$work/err")
      if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || [ -e "$a" ] ||
         ! grep -q -F -- "$file" "$work/err"; then
        echo "BAD empty (exit $status, $lines lines, picture $([ -e "$a" ] && echo left || echo none)) $model"
        cat "$work/err"; bad=$((bad + 1)); continue
      fi
      if grep -q "nothing to show" "$work/err" &&
         ! "$program" "${small[@]}" "${extra[@]}" --allow-empty "$file" -o "$a" 2>/dev/null; then
        echo "BAD empty: --allow-empty does not write the picture: $model"; bad=$((bad + 1)); continue
      fi
      echo "ok empty $(cat "$work/err")" ;;
  esac
done < "$here/set.tsv"
[ "$bad" -eq 0 ]
