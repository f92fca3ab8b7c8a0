#!/usr/bin/env bash
# A walkthrough of docs/tool-guide.md as its lines stand, from a fresh copy of examples/: each
# command of the first sh block under the heading SECTION runs in order and must succeed, and
# the lines of the first text block after it (what the guide says the commands print) must come
# out on standard output in that order ("..." stands for lines the guide leaves out).
#
# With an EMULATOR (Wine and its environment), TOOL is raro-rev.exe and build/raro-rev runs it
# there; its CR LF line ends are read as LF. The other commands of the block (msgfmt) stay the
# Linux machine's.
#
# Usage: guide_walkthrough_test.sh SOURCE_DIR TOOL SECTION [EMULATOR...]
set -euo pipefail
source_dir=$(realpath "$1")
tool=$(realpath "$2")
section=$3
shift 3
name="guide_walkthrough_test ($section)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir build
if [ $# -gt 0 ]; then
  { printf '#!/bin/sh\nexec'; printf " '%s'" "$@" "$tool"; printf ' "$@"\n'; } >build/raro-rev
  chmod +x build/raro-rev
else
  ln -s "$tool" build/raro-rev
fi
if [ -e "$(dirname "$tool")/Raro_REV.so" ]; then ln -s "$(dirname "$tool")/Raro_REV.so" build/Raro_REV.so; fi
cp -R "$source_dir/examples" examples

# The section runs from its heading to the next heading of its level or above (a line in a
# code block that begins with '#' is a comment of the block, no heading).
awk -v title="$section" '
  /^```/ { fenced = !fenced }
  !fenced && /^#+ / { level = index($0, " ") - 1
           if (on && level <= start) exit
           if (substr($0, level + 2) == title) { on = 1; start = level; next } }
  on' "$source_dir/docs/tool-guide.md" >section.md
[ -s section.md ] || { echo "$name: no section of that name in docs/tool-guide.md" >&2; exit 1; }
awk '/^```sh$/ {on = 1; next} /^```/ {if (on) exit} on' section.md >walk.sh
awk '/^```text$/ {on = 1; next} /^```/ {if (on) exit} on' section.md >shown.txt
grep -q 'build/raro-rev' walk.sh || { echo "$name: no raro-rev command in its sh block" >&2; exit 1; }
[ -s shown.txt ] || { echo "$name: no text block of what the commands print" >&2; exit 1; }
if ! command -v msgfmt >/dev/null; then sed -i '/^msgfmt /d' walk.sh; fi

bash -e walk.sh >walk.out 2>walk.err </dev/null ||
  { echo "$name: a command failed:" >&2; cat walk.err >&2; exit 1; }
sed -i 's/\r$//' walk.out

# Every shown line, in order, among the lines printed.
awk 'NR == FNR { printed[++count] = $0; next }
     $0 == "..." { next }
     { while (at < count && printed[++at] != $0) {}
       if (printed[at] != $0) { print "not printed (in this order): " $0; missing = 1; exit } }
     END { exit missing }' walk.out shown.txt >mismatch.txt ||
  { echo "$name: $(cat mismatch.txt); printed:" >&2; cat walk.out >&2; exit 1; }
echo "$name: $(grep -c 'build/raro-rev' walk.sh) commands ran and printed the $(grep -vc '^\.\.\.$' shown.txt) lines shown"
