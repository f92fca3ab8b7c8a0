#!/bin/sh
# Passes when the DLL is PE32 for i386, exports exactly _0195_Compress_CHS_02 (undecorated), and
# imports only from DLLs that every Windows has: KERNEL32 and the C runtime (msvcrt or the UCRT).
# Usage: check_dll_exports.sh OBJDUMP DLL
set -eu
objdump=$1
dll=$2
headers=$("$objdump" -p "$dll")
status=0

if ! printf '%s\n' "$headers" | grep -q 'file format pei-i386' ||
   ! printf '%s\n' "$headers" | grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)'; then
  echo "$dll is not a PE32 i386 image" >&2
  status=1
fi

# The names of "[Ordinal/Name Pointer] Table", up to the blank line that ends it.
exports=$(printf '%s\n' "$headers" |
  awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}')
if [ "$exports" != "_0195_Compress_CHS_02" ]; then
  echo "$dll exports:" >&2
  printf '%s\n' "${exports:-(nothing)}" >&2
  status=1
fi

imports=$(printf '%s\n' "$headers" | awk '/DLL Name:/ {print $NF}')
foreign=$(printf '%s\n' "$imports" |
  grep -Eiv '^(kernel32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-[a-z0-9-]+\.dll)$' || true)
if [ -n "$foreign" ]; then
  echo "$dll imports from DLLs that a bare Windows lacks:" >&2
  printf '%s\n' "$foreign" >&2
  status=1
fi

[ "$status" -eq 0 ] && echo "$dll: PE32 i386, exports only _0195_Compress_CHS_02, imports" $imports
exit "$status"
