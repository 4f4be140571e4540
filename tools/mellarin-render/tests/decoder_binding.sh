#!/usr/bin/env bash
# The program's image decoding runs in its own build of Debian's stb header: no stbi_ function
# may be left for the dynamic linker to bind (another library loaded with the importer exports
# a copy of its own), and the ones textures use must be defined, hidden, in the program.
# Usage: decoder_binding.sh PROGRAM
set -euo pipefail
program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v nm > /dev/null || fail "nm (binutils) is needed"

imported=$(nm -D --undefined-only "$program" | awk '{print $NF}' | grep '^stbi' || true)
[ -z "$imported" ] || fail "stb functions bound at run time, from whichever library exports them: $imported"
exported=$(nm -D --defined-only "$program" | awk '{print $NF}' | grep '^stbi' || true)
[ -z "$exported" ] || fail "stb functions exported by the program: $exported"
symbols=$(nm "$program")
for symbol in stbi_load_from_memory stbi_info_from_memory stbi_image_free stbi_failure_reason; do
  grep -Eq " [tT] $symbol\$" <<< "$symbols" || fail "$symbol is not defined in the program"
done
echo "stb decoder: defined in the program, nothing imported"
