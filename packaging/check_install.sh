#!/usr/bin/env bash
# The install tree: every file in place, the desktop files valid, both programs' manual pages
# readable and tavolin-admin's covering every command and option it prints.
#   check_install.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1 id=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "install_tree: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/tavolin bin/tavolin-admin \
         share/applications/$id.desktop \
         share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/tavolin.svg \
         share/man/man1/tavolin.1.gz share/man/man1/tavolin-admin.1.gz \
         share/doc/tavolin/README.md share/doc/tavolin/kayttoopas.md \
         share/doc/tavolin/copyright; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/bin/tavolin" ] && [ -x "$prefix/bin/tavolin-admin" ] || fail "programs not executable"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$prefix/share/doc/tavolin/copyright" || fail "copyright is not in the Debian format"
notice=$(sed -n 's/^set(TAVOLIN_LEGAL_NOTICE "\([^"]*\)".*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
grep -qF " $notice" "$prefix/share/doc/tavolin/copyright" || fail "copyright lacks the legal notice"
python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' \
  "$prefix/share/icons/hicolor/scalable/apps/tavolin.svg" || fail "the icon is not well-formed SVG"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry invalid"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "AppStream metadata invalid"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "$prefix/share/metainfo/$id.metainfo.xml" || fail "metadata names another desktop entry"

help=$("$prefix/bin/tavolin-admin" --help 2>&1) || fail "tavolin-admin --help failed"
grep -q '^usage: tavolin-admin' <<<"$help" || fail "tavolin-admin --help printed no usage"

for page in tavolin tavolin-admin; do
  file=$prefix/share/man/man1/$page.1.gz
  text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -E UTF-8 -l "$file" 2>"$tmp/$page.err") ||
    fail "man -l $page failed"
  [ ! -s "$tmp/$page.err" ] || fail "man -l $page warns: $(cat "$tmp/$page.err")"
  grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
  for rule in "XDG_CONFIG_HOME/tavolin/" "~/.config/tavolin/" "/etc/tavolin/Rimelko.ini"; do
    grep -qF "$rule" <<<"$text" || fail "$page.1 does not tell the program directory ($rule)"
  done
  printf '%s\n' "$text" >"$tmp/$page.txt"
done

# Every command word and option that --help prints appears in the synopsis or text of the page.
while read -r line; do
  for word in $line; do
    case $word in
      *[a-z]*) ;;
      *) continue ;;     # placeholders such as USERID, N, DIR
    esac
    word=${word#[}; word=${word%]}
    grep -qF -- "$word" "$tmp/tavolin-admin.txt" || fail "tavolin-admin.1 lacks \"$word\""
  done
done < <(sed -n 's/^  \([a-z].*\)/\1/p' <<<"$help")
echo "install_tree: $(find "$prefix" -type f | wc -l) files, validators and manual pages pass"
