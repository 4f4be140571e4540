#!/usr/bin/env bash
# The labelled up-axis set: for each model, the picture made with --up-axis auto must equal the
# one made with the axis a person picked exactly when the table expects a hit. Prints each
# model's result and the hit rate; with --report it only prints, without checking.
# A path MODEL.obj>3ds stands for that OBJ model written as a 3DS file the way a z-up
# modeller saves it (up_axis/obj_to_3ds.py): real models whose up is known, in a format the
# test models have none of. A path MODEL>obj stands for the model turned by the labelled axis
# and written as a y-up OBJ (up_axis/mesh_to_obj.py), as a y-up modeller would export it,
# which auto must then stand on +y.
# Usage: up_axis_set.sh PROGRAM PROBE WORKDIR LABELS MODELS_DIR [--report]
set -uo pipefail
program=$1 probe=$2 work=$3 labels=$4 models=$5 mode=${6:-check}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
picture() {  # picture AXIS FILE -> digest of the decoded pixels, or "failed"
  if "$program" --size 32 --ssaa 1 --no-shadows --up-axis "$1" "$2" -o "$work/p.png" \
       2>/dev/null >/dev/null; then
    "$probe" "$work/p.png" --raw | sha256sum | cut -d' ' -f1
  else
    echo failed
  fi
}
total=0 hits=0 wrong=0
while IFS=$'\t' read -r path axis expect; do
  case $path in ''|'#'*|path) continue ;; esac
  file="$models/$path"
  case $path in
    *'>3ds')
      file="$work/$(basename "${path%>3ds}" .obj).3ds"
      python3 "$here/up_axis/obj_to_3ds.py" "$models/${path%>3ds}" "$file" ;;
    *'>obj')
      file="$work/$(basename "${path%>obj}").obj"
      "$program" --format mesh --size 32 --up-axis "$axis" "$models/${path%>obj}" -o - \
        2>/dev/null | python3 "$here/up_axis/mesh_to_obj.py" "$file"
      axis=y ;;
  esac
  total=$((total + 1))
  want=$(picture "$axis" "$file")
  got=$(picture auto "$file")
  if [ "$want" = failed ]; then
    echo "CANNOT RENDER: $path"; wrong=$((wrong + 1)); continue
  fi
  if [ "$want" = "$got" ]; then result=hit; hits=$((hits + 1)); else result=miss; fi
  echo "$result $axis $path"
  if [ "$result" != "$expect" ]; then
    echo "  expected $expect"; wrong=$((wrong + 1))
  fi
done < "$labels"
echo "auto picks the labelled axis for $hits of $total models"
[ "$mode" = --report ] && exit 0
[ "$wrong" -eq 0 ]
