#!/bin/sh
# Passes when the DLL is PE32 for i386, exports exactly _0195_Compress_CHS_02 (undecorated), and
# imports only from DLLs that every Windows has: KERNEL32 and the C runtime (msvcrt or the UCRT).
# Usage: check_dll_exports.sh OBJDUMP DLL
set -eu
. "$(dirname "$0")/pe_checks.sh"
objdump=$1
dll=$2
headers=$("$objdump" -p "$dll")
status=0

pe_is_pe32_i386 "$dll" "$headers" || status=1

# The names of "[Ordinal/Name Pointer] Table", up to the blank line that ends it.
exports=$(printf '%s\n' "$headers" |
  awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}')
if [ "$exports" != "_0195_Compress_CHS_02" ]; then
  echo "$dll exports:" >&2
  printf '%s\n' "${exports:-(nothing)}" >&2
  status=1
fi

pe_imports_only_system_dlls "$dll" "$headers" "" || status=1

[ "$status" -eq 0 ] && echo "$dll: PE32 i386, exports only _0195_Compress_CHS_02, imports" \
  $(pe_imports "$headers")
exit "$status"
