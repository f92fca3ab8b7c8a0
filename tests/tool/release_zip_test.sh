#!/usr/bin/env bash
# The release as the translation team gets it: scripts/package-win32 packs the built tool, the zip
# is unzipped into a fresh folder, and there, under Wine, the main job of README-windows.txt runs
# as its lines stand (a batch file made of them, run by Wine's cmd): rebuild the sample pack, then
# verify it. Then extract, list --json and dict show, redirected, which must print UTF-8 Chinese.
#
# Usage: release_zip_test.sh SOURCE_DIR BUILD_DIR EMULATOR...
set -euo pipefail
source_dir=$1
build_dir=$2
shift 2
emulator=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zip=$(bash "$source_dir/scripts/package-win32" --skip-build --build-dir "$build_dir" "$work/dist")
mkdir "$work/fresh"
(cd "$work/fresh" && unzip -q "$zip")
folder=$(find "$work/fresh" -mindepth 1 -maxdepth 1 -type d)
cd "$folder"
fail() { echo "release_zip_test: $*" >&2; exit 1; }

# The indented lines of section 3 of the README, each stopping the batch file when it fails.
{
  echo '@echo off'
  tr -d '\r' <README-windows.txt | sed -e '1s/^\xEF\xBB\xBF//' |
    awk '/^3\. / {on = 1; next} /^4\. / {on = 0} on && /^    [^ ]/ {sub(/^    /, ""); print}' |
    while IFS= read -r line; do printf '%s\r\nif errorlevel 1 exit /b 1\r\n' "$line"; done
} >main-job.bat
grep -q 'raro-rev rebuild' main-job.bat || fail "README-windows.txt has no rebuild in its main job"
job=$("${emulator[@]}" cmd /c main-job.bat </dev/null) || fail "the main job failed: $job"
printf '%s\n' "$job" | tr -d '\r' | grep -qx 'verify: passed' || fail "no 'verify: passed' in: $job"
printf '%s\n' "$job" | tr -d '\r' | grep -q 'replaced:   11 (8 LZO, 3 raw)' ||
  fail "the rebuild did not replace the 11 resources: $job"

run() { "${emulator[@]}" raro-rev.exe "$@" </dev/null; }
run extract 'out\ui.idx' 'out\ui.dat' extracted ui >/dev/null || fail "extract failed"
for file in examples/CHS/*; do
  cmp -s "$file" "extracted/CHS/${file##*/}" || fail "extracted/CHS/${file##*/} differs from $file"
done
json=$(run list --json 'out\ui.idx') || fail "list --json failed"
printf '%s\n' "$json" | tr -d '\r' | grep -q '"entry_count": 12' || fail "list --json printed: $json"

run dict show 'examples\dict.txt' >shown.txt || fail "dict show failed"
iconv -f UTF-8 -t UTF-8 shown.txt >/dev/null || fail "dict show did not print UTF-8"
# 取消 ("cancel") and 你好世界 ("hello world") in UTF-8.
for text in '\345\217\226\346\266\210' '\344\275\240\345\245\275\344\270\226\347\225\214'; do
  grep -q "chi: *$(printf "$text")" shown.txt || fail "dict show lacks $(printf "$text")"
done
run dict export-po 'examples\dict.txt' zh_CN.po >/dev/null || fail "dict export-po failed"
tr -d '\r' <zh_CN.po | grep -q "^msgstr \"$(printf '\344\275\240\345\245\275\344\270\226\347\225\214')\"" ||
  fail "zh_CN.po lacks the translation of Hello World"
# The team's round of section 6, as its lines stand, with the keys-v2.txt the zip ships.
{
  echo '@echo off'
  tr -d '\r' <README-windows.txt |
    awk '/^6\. / {on = 1; next} /^[0-9]\. |^Names of files/ {on = 0} on && /^    [^ ]/ {sub(/^    /, ""); print}' |
    while IFS= read -r line; do printf '%s\r\nif errorlevel 1 exit /b 1\r\n' "$line"; done
} >round.bat
grep -q 'dict update-po' round.bat || fail "README-windows.txt has no update-po in its round"
round=$("${emulator[@]}" cmd /c round.bat </dev/null) || fail "the team's round failed: $round"
printf '%s\n' "$round" | tr -d '\r' | grep -q "^fuzzy:    'Exit the Game' (from 'Exit Game')$" ||
  fail "the round's update-po made no fuzzy suggestion: $round"
[ -f 'team/dict-v2.bin' ] || fail "the round compiled no team/dict-v2.bin"
echo "release_zip_test: $(basename "$zip") unzipped, rebuilt and verified the sample, extracted,"\
  "listed and showed the dictionary in UTF-8, exported it as a PO file, and ran the team's round"
