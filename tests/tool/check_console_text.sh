#!/bin/sh
# Passes when raro-rev.exe, on a console under Wine, shows the sample dictionary's Chinese text as
# the characters themselves: written as UTF-16 (WriteConsoleW), which Wine's console hands to the
# terminal as UTF-8. UTF-8 or GBK bytes written as bytes would come out through the console's
# Western code page as other characters. `script` gives the program a terminal.
# Usage: check_console_text.sh EXE DICT EMULATOR...
set -eu
exe=$1
dict=$2
shift 2
command=$(printf '%s ' "$@")$(printf "'%s' dict show '%s' Cancel" "$exe" "$dict")
shown=$(script -qec "$command" /dev/null </dev/null)
# 取消 ("cancel") in UTF-8.
if ! printf '%s\n' "$shown" | grep -q "chi: *$(printf '\345\217\226\346\266\210')"; then
  echo "the console did not show the Chinese text; it showed:" >&2
  printf '%s\n' "$shown" >&2
  exit 1
fi
echo "the console showed the Chinese text of 'Cancel'"
