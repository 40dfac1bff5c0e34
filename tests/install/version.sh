#!/usr/bin/env bash
# one version: CMake's PROJECT_VERSION (and the release date beside it) in
# debian/changelog, both manual pages, the metainfo and mirutera --version.
# usage: version.sh BUILDDIR SRCDIR
set -u
build=$1 src=$2
fail() { echo "FAIL: $*"; exit 1; }
command -v dpkg-parsechangelog >/dev/null || fail "dpkg-parsechangelog is missing (package dpkg-dev)"
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
ver=$(cache CMAKE_PROJECT_VERSION)
[ -n "$ver" ] || fail "no CMAKE_PROJECT_VERSION in $build/CMakeCache.txt"
date=$(sed -n 's/^set(MIRUTERA_DATE \([0-9-]*\))$/\1/p' "$src/CMakeLists.txt")
[ -n "$date" ] || fail "no MIRUTERA_DATE in CMakeLists.txt"

cl=$src/debian/changelog
[ "$(dpkg-parsechangelog -l "$cl" -S Version)" = "$ver" ] ||
  fail "debian/changelog is at $(dpkg-parsechangelog -l "$cl" -S Version), the project at $ver"
[ "$(date -u -d "$(dpkg-parsechangelog -l "$cl" -S Date)" +%F)" = "$date" ] ||
  fail "debian/changelog's date $(dpkg-parsechangelog -l "$cl" -S Date) is not $date"

for m in man/mirutera.1 man/ja/mirutera.1; do
  head -n1 "$build/$m" | grep -q "^\.TH MIRUTERA 1 $date \"mirutera $ver\" " || fail "$m: $(head -n1 "$build/$m")"
  grep -q '@[A-Z_]*@' "$build/$m" && fail "$m: $(grep '@[A-Z_]*@' "$build/$m")"
done
md=$build/io.github.mirutera.Mirutera.metainfo.xml
grep -q "<release version=\"$ver\" date=\"$date\">" "$md" || fail "metainfo: $(grep '<release ' "$md")"
# only one release, and it is this one
[ "$(grep -c '<release ' "$md")" = 1 ] || fail "metainfo lists $(grep -c '<release ' "$md") releases"

bin=$build/mirutera
got=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$bin" --version)
rc=$?
[ $rc -eq 0 ] || fail "mirutera --version: exit $rc"
[ "$got" = "mirutera $ver" ] || fail "mirutera --version: $got"
echo "ok: $ver ($date) in debian/changelog, the manual pages, the metainfo and --version"
