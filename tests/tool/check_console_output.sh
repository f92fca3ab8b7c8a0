#!/usr/bin/env bash
# Passes when raro-rev.exe under Wine, on a console (`script` gives Wine a terminal, and the tool
# a console of its own), shows what a person at a console of a Chinese Windows needs:
#  - the summaries of rebuild (entry numbers passed on, and --quiet) and compact, every line of
#    them, after the library's output was captured for the length of the call;
#  - redirected to a file or a pipe, human text in the console's code page (GBK, 936), so that
#    more, findstr and type show it; JSON and --raw as their bytes (UTF-8, GBK); UTF-8 after
#    "chcp 65001"; an error line redirected in the console's code page too.
# Usage: check_console_output.sh EXE EXAMPLES_DIR EMULATOR...   (the emulator of a Chinese Wine)
set -euo pipefail
exe=$1
examples=$2
shift 2
emulator=$(printf '%q ' "$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$examples"/. "$work"
cd "$work"
failed=0
fail() { echo "check_console_output: $*" >&2; failed=1; }

# Runs the shell command $1 in $work on a terminal; its screen, without escape sequences and CRs,
# goes to $2. The status is the command's.
on_console() {
  script -qec "cd $(printf '%q' "$work") && $1" /dev/null </dev/null |
    sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[()][A-Za-z0-9]//g' | tr -d '\r' >"$2"
}
tool="$emulator $(printf '%q' "$exe")"
windows_exe="Z:${exe//\//\\}"  # Wine's drive Z: is /

# --- the summaries on a console -----------------------------------------------------------------
cp ui.dat base.dat
for quiet in "" "--quiet"; do
  cp base.dat out.dat
  rm -f out.idx
  if ! on_console "$tool rebuild ui.idx out.dat . ui out.idx out.dat $quiet" screen.txt; then
    fail "rebuild $quiet failed on a console: $(cat screen.txt)"
    continue
  fi
  for line in 'rebuilt 12 entries in ' '  replaced:   11 (8 LZO, 3 raw)' \
      '  kept:       1 (no replacement file): entry 5' \
      '  written:    1375 bytes (1.3 KiB) to out.dat, offsets 1633 to 3008' \
      '  LZO ratio:  5493 -> 1351 bytes (24.6% of the input)' '  new index:  out.idx'; do
    grep -qF -- "$line" screen.txt || fail "rebuild $quiet showed no '$line' on the console: $(cat screen.txt)"
  done
  if [ -z "$quiet" ]; then
    for n in 0 5 11; do
      grep -qx -- "$n" screen.txt || fail "rebuild showed no entry number $n: $(cat screen.txt)"
    done
  fi
  [ -f out.idx ] || fail "rebuild $quiet wrote no out.idx"
done
rm -f small.idx small.dat
if on_console "$tool compact out.idx out.dat small.idx small.dat" screen.txt; then
  for line in "compacted 12 records: 'small.dat' holds " '  reclaimed:  ' '  new index:  small.idx'; do
    grep -qF -- "$line" screen.txt || fail "compact showed no '$line' on the console: $(cat screen.txt)"
  done
else
  fail "compact failed on a console: $(cat screen.txt)"
fi

# --- redirected output in the console's code page ------------------------------------------------
gbk=$(printf '\310\241\317\373')      # 取消 ("cancel") in GBK
utf8=$(printf '\345\217\226\346\266\210')  # the same in UTF-8
missing=$(printf '\344\270\215\345\234\250.txt')  # 不在.txt ("not there")
missing_gbk=$(printf '\262\273\324\332.txt')
on_console "$tool dict show dict.txt Cancel >file.txt; $tool dict show dict.txt Cancel | cat >pipe.txt;
  $tool dict show dict.txt Cancel --json >json.txt; $tool dict show dict.txt Cancel --raw >raw.txt;
  $tool dict check dict.txt --json >check.json; $tool dict show $missing 2>err.txt;
  $emulator cmd /c 'chcp 65001 >nul & $windows_exe dict show dict.txt Cancel >utf8.txt'" \
  screen.txt || true
expect() {  # FILE WHAT BYTES
  if ! tr -d '\r' <"$1" | grep -q -- "$3"; then
    fail "$2 ($1) lacks its expected bytes: $(od -c "$1" | head -20)"
  fi
}
expect file.txt "dict show into a file, in code page 936" "chi: *$gbk"
expect pipe.txt "dict show into a pipe, in code page 936" "chi: *$gbk"
expect json.txt "dict show --json, in UTF-8" "\"chi\":\"$utf8\""
expect raw.txt "dict show --raw, the GBK bytes" "chi: *$gbk"
expect utf8.txt "dict show after chcp 65001, in UTF-8" "chi: *$utf8"
expect err.txt "an error line, in code page 936" "$missing_gbk"
grep -q '"findings"\|"problems"\|{' check.json || fail "dict check --json printed no JSON: $(cat check.json)"
if ! iconv -f UTF-8 -t UTF-8 check.json >/dev/null 2>&1; then fail "dict check --json is not UTF-8"; fi

[ "$failed" = 0 ] || exit 1
echo "check_console_output: every summary line on the console; redirected text in code page 936," \
  "JSON and --raw as bytes, UTF-8 after chcp 65001"
