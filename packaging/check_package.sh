#!/usr/bin/env bash
# The Debian package: built by CPack, its control data and contents inspected, unpacked into a
# throwaway folder where tavolin-admin runs, and lintian without errors.
#   check_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

deb=$build/tavolin_${version}_amd64.deb
rm -f "$deb"
cmake --build "$build" --target package >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "building the package failed"; }
[ -f "$deb" ] || fail "no $deb"

info=$(dpkg-deb -I "$deb")
for field in "Package: tavolin" "Version: $version" "Architecture: amd64"; do
  grep -q "^ $field\$" <<<"$info" || fail "control lacks \"$field\""
done
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
# Found by the shared-library scan, and the database drivers named by hand.
for dep in libqt6widgets6 libqt6svg6 libbotan-2 libc6 libqt6sql6-sqlite libqt6sql6-psql; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tavolin ./usr/bin/tavolin-admin \
         ./usr/share/applications/fi.tavolin.Tavolin.desktop \
         ./usr/share/metainfo/fi.tavolin.Tavolin.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/tavolin.svg \
         ./usr/share/man/man1/tavolin.1.gz ./usr/share/man/man1/tavolin-admin.1.gz \
         ./usr/share/doc/tavolin/copyright ./usr/share/doc/tavolin/README.md; do
  grep -q " $f\$" <<<"$contents" || fail "package lacks $f"
done
if grep -v ' root/root ' <<<"$contents" | grep -q .; then
  fail "files not owned by root: $(grep -v ' root/root ' <<<"$contents" | head -3)"
fi

dpkg-deb -x "$deb" "$tmp/root"
"$tmp/root/usr/bin/tavolin-admin" --help >"$tmp/help.txt" 2>&1 || fail "unpacked tavolin-admin --help failed"
grep -q '^usage: tavolin-admin' "$tmp/help.txt" || fail "unpacked tavolin-admin printed no usage"
# The unpacked programs are not in /usr/bin, so their own folder is the program directory; an
# explicit home keeps the run away from it anyway.
mkdir "$tmp/home"
printf 'admin\nAdministrator\nsecret1\n' |
  "$tmp/root/usr/bin/tavolin-admin" init --home "$tmp/home" >"$tmp/init.log" 2>&1 ||
  { cat "$tmp/init.log"; fail "unpacked tavolin-admin init failed"; }
[ -f "$tmp/home/data/RIMELKO.sqlite" ] || fail "init made no embedded database"

lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" >"$tmp/lintian.log" 2>&1 ||
  { cat "$tmp/lintian.log"; fail "lintian reports errors"; }
cat "$tmp/lintian.log"
echo "package: $(basename "$deb") passes"
