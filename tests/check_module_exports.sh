#!/bin/sh
# Passes when the module's defined dynamic symbols are exactly the rebuild export.
set -eu
exports=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort)
if [ "$exports" != "_0195_Compress_CHS_02" ]; then
  echo "$1 exports:" >&2
  echo "$exports" >&2
  exit 1
fi
echo "$1 exports only _0195_Compress_CHS_02"
