#!/bin/sh
# Passes when the program is a PE32 i386 console program that imports only from DLLs that every
# Windows has: KERNEL32, the C runtime, and SHELL32 (for CommandLineToArgvW). So it runs from an
# unzipped folder with nothing installed: libgcc, libstdc++ and winpthread are linked in. With
# --large-address-aware, it is large-address aware too, so that it has 4 GiB of address space on
# a 64-bit Windows (raro-rev.exe).
# Usage: check_exe_imports.sh OBJDUMP EXE [--large-address-aware]
set -eu
. "$(dirname "$0")/pe_checks.sh"
objdump=$1
exe=$2
headers=$("$objdump" -p "$exe")
status=0

pe_is_pe32_i386 "$exe" "$headers" || status=1
if ! printf '%s\n' "$headers" | grep -Eq '^Subsystem[[:space:]]+0+3[[:space:]]'; then
  echo "$exe is not a console program (subsystem 3)" >&2
  status=1
fi
pe_imports_only_system_dlls "$exe" "$headers" 'shell32\.dll' || status=1
if [ "${3:-}" = --large-address-aware ]; then
  pe_large_address_aware "$exe" "$headers" || status=1
fi

[ "$status" -eq 0 ] && echo "$exe: PE32 i386 console program, imports" $(pe_imports "$headers")
exit "$status"
