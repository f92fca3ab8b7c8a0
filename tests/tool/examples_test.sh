#!/usr/bin/env bash
# The committed examples are what scripts/make-examples makes with TOOL, byte for byte. With an
# EMULATOR (Wine and its environment), TOOL is raro-rev.exe and runs there.
#
# Usage: examples_test.sh SOURCE_DIR TOOL OUT_DIR [EMULATOR...]
set -euo pipefail
source_dir=$(realpath "$1")
tool=$(realpath "$2")
out=$3
shift 3
rm -rf "$out" "$out.tool"
if [ $# -gt 0 ]; then
  { printf '#!/bin/sh\nexec'; printf " '%s'" "$@" "$tool"; printf ' "$@"\n'; } >"$out.tool"
  chmod +x "$out.tool"
  tool=$out.tool
fi
RARO_REV=$tool bash "$source_dir/scripts/make-examples" "$out" >/dev/null
diff -r "$source_dir/examples" "$out"
