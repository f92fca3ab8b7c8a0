#!/usr/bin/env bash
# The PO round of README.md ("Translating with PO files") as its lines stand, from a fresh copy
# of examples/: each command of its first sh block runs in order and must succeed.
#
# Usage: readme_po_round_test.sh SOURCE_DIR TOOL
set -euo pipefail
source_dir=$1
tool=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir build work
ln -s "$tool" build/raro-rev
ln -s "$(dirname "$tool")/Raro_REV.so" build/Raro_REV.so
cp -R "$source_dir/examples" examples
sed -n '/^### Translating with PO files/,/^- `export-po`/p' "$source_dir/README.md" |
  awk '/^```sh/ {on = 1; next} /^```/ {if (on) exit} on' >round.sh
grep -q 'dict update-po' round.sh || { echo "readme_po_round_test: no update-po in the round" >&2; exit 1; }
if ! command -v msgfmt >/dev/null; then sed -i '/^msgfmt /d' round.sh; fi
bash -e round.sh >round.out
grep -q "^fuzzy:    'Exit the Game' (from 'Exit Game')$" round.out ||
  { echo "readme_po_round_test: no fuzzy suggestion in: $(cat round.out)" >&2; exit 1; }
echo "readme_po_round_test: $(grep -c 'build/raro-rev' round.sh) commands of the README's PO round ran"
