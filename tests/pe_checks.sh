# Checks of a PE image's headers (the text of `objdump -p`), for check_dll_exports.sh and
# check_exe_imports.sh. Each prints what is wrong to standard error and returns 1, or returns 0.

# The image is PE32 for i386.
pe_is_pe32_i386() { # NAME HEADERS
  if ! printf '%s\n' "$2" | grep -q 'file format pei-i386' ||
     ! printf '%s\n' "$2" | grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)'; then
    echo "$1 is not a PE32 i386 image" >&2
    return 1
  fi
}

# The DLLs the image imports from, one a line.
pe_imports() { # HEADERS
  printf '%s\n' "$1" | awk '/DLL Name:/ {print $NF}'
}

# Every DLL imported is one that a bare Windows has: KERNEL32, the C runtime (msvcrt or the
# UCRT), and the other system DLLs named in the pattern `extra` (may be empty).
pe_imports_only_system_dlls() { # NAME HEADERS EXTRA
  allowed='kernel32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-[a-z0-9-]+\.dll'
  [ -n "$3" ] && allowed="$allowed|$3"
  foreign=$(pe_imports "$2" | grep -Eiv "^($allowed)\$" || true)
  if [ -n "$foreign" ]; then
    echo "$1 imports from DLLs that a bare Windows lacks:" >&2
    printf '%s\n' "$foreign" >&2
    return 1
  fi
}

# The image is large-address aware (IMAGE_FILE_LARGE_ADDRESS_AWARE, 0x0020, in Characteristics).
pe_large_address_aware() { # NAME HEADERS
  flags=$(printf '%s\n' "$2" | awk '/^Characteristics/ {print $2; exit}')
  if [ -z "$flags" ] || [ $(( flags & 0x20 )) -eq 0 ]; then
    echo "$1 is not large-address aware (Characteristics ${flags:-unknown})" >&2
    return 1
  fi
}
