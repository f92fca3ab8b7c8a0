#!/usr/bin/env bash
# What `cmake --install` and `cpack -G DEB` give a user, from the build folder BUILD:
#   the installed raro-rev runs the main job's rebuild without --module;
#   its manual page and bash completion name every command and every option of the tool;
#   a host of its own finds the package with find_package(RaroRev), loads a dictionary and finds
#   an entry;
#   the .deb holds the tool, the module, the manual page and the completion, and names LZO and
#   libgettextpo among its dependencies.
# Usage: install_test.sh BUILD SOURCE
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
tool=$work/prefix/bin/raro-rev
[ -x "$tool" ] || fail "no bin/raro-rev in the install"

# The main job's rebuild, with the module found where the install put it.
mkdir "$work/out"
cp "$source/examples/ui.dat" "$work/out/ui.dat"
"$tool" rebuild --quiet "$source/examples/ui.idx" "$work/out/ui.dat" "$source/examples" ui \
  "$work/out/ui.idx" "$work/out/ui.dat" >"$work/rebuild.log" 2>&1 ||
  fail "the installed raro-rev could not rebuild the sample: $(cat "$work/rebuild.log")"
"$tool" verify "$work/out/ui.idx" "$work/out/ui.dat" "$source/examples" ui >/dev/null ||
  fail "the installed raro-rev's rebuild does not verify"

# Every command and option the help lists, in the manual page and in the completion.
man=$(find "$work/prefix" -name raro-rev.1 -path '*man1*')
completion=$(find "$work/prefix" -path '*bash-completion/completions/raro-rev')
[ -n "$man" ] || fail "no manual page raro-rev.1 in the install"
[ -n "$completion" ] || fail "no bash completion in the install"
man -l "$man" >/dev/null 2>&1 || [ ! -x "$(command -v man)" ] || fail "man cannot read $man"
manual=$(sed 's/\\-/-/g' "$man")
bash -n "$completion" || fail "the completion is no bash script"

# The commands of a help text: the first word of each line under "Subcommands:".
commands_of() { "$tool" "$@" --help | awk '/^Subcommands:/ {on = 1; next} /^$/ {on = 0} on {print $1}'; }
# The long options of a help text: the first word of each line under "Options:".
options_of() {
  "$tool" "$@" --help | awk '/^Options:/ {on = 1; next} /^$/ {on = 0} on && $1 ~ /^-/ {print $1}' |
    tr ',' '\n' | grep -E -- '^--' | sort -u
}
checked=0
check_level() { # the words of a command path
  for option in $(options_of "$@"); do
    grep -qF -- "$option" <<<"$manual" || fail "the manual page lacks '$*' option $option"
    grep -qE -- "^    \"$*\") .*options=\"[^\"]*$option( |\")" "$completion" ||
      fail "the completion lacks '$*' option $option"
    checked=$((checked + 1))
  done
  for sub in $(commands_of "$@"); do
    grep -qF ".SS \"raro-rev $* $sub" <<<"$(sed 's/  */ /g' <<<"$manual")" ||
      grep -qF ".SS \"raro-rev $sub" <<<"$manual" || fail "the manual page lacks '$* $sub'"
    grep -qE -- "^    \"$*\") commands=\"([^\"]* )?$sub( |\")" "$completion" ||
      fail "the completion lacks the command '$* $sub'"
    check_level "$@" "$sub"
  done
}
check_level
[ "$checked" -gt 20 ] || fail "only $checked options were found in the help"

# A host of its own, through the package config.
cmake -S "$source/tests/install" -B "$work/host" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="${RARO_HOST_CXX_FLAGS:-}" >"$work/host.log" 2>&1 ||
  fail "the host does not configure against the install: $(tail -5 "$work/host.log")"
cmake --build "$work/host" >"$work/host.log" 2>&1 ||
  fail "the host does not build against the install: $(tail -5 "$work/host.log")"
# 取消 in GBK.
[ "$("$work/host/host" "$source/examples/dict.txt" Cancel)" = "c8a1cffb" ] ||
  fail "the host did not find Cancel's text in the sample dictionary"

# The Debian package.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1) ||
  fail "cpack -G DEB failed: $(tail -5 "$work/cpack.log")"
deb=$(find "$work/deb" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/raro-rev /Raro_REV.so /man1/raro-rev.1 /completions/raro-rev \
            /raro_rev/VPHStringDict.h /RaroRevConfig.cmake; do
  grep -qF -- "$path" <<<"$contents" || fail "the .deb holds no $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in liblzo2 libgettextpo; do
  grep -q "$library" <<<"$depends" || fail "the .deb does not depend on $library ($depends)"
done
echo "install_test: the install and the .deb hold the tool, the module, the manual page, the completion and the package config; $checked options checked"
