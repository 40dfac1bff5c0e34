#!/usr/bin/env bash
# one version: CMake's PROJECT_VERSION (and the release date beside it) in
# debian/changelog, both manual pages, the metainfo and mirutera --version;
# and one identity: the same authors and address wherever they are named.
# usage: version.sh BUILDDIR SRCDIR
set -u
build=$1 src=$2
export LC_ALL=C.UTF-8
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
[ "$(head -n1 <<<"$got")" = "mirutera $ver" ] || fail "mirutera --version: $got"

# the authors: the package's maintainer, the changelog's signer, the
# upstream contact, the metainfo's developer and contact, and the copyright
# holder of --version and debian/copyright are one name and one address
who=$(sed -n 's/^Maintainer: //p' "$src/debian/control")
name=${who% <*} addr=${who##*<}
addr=${addr%>}
[ -n "$name" ] && [ -n "$addr" ] && [ "$name <$addr>" = "$who" ] || fail "debian/control's Maintainer: $who"
[ "$(dpkg-parsechangelog -l "$cl" -S Maintainer)" = "$who" ] ||
  fail "debian/changelog is signed by $(dpkg-parsechangelog -l "$cl" -S Maintainer), the Maintainer is $who"
grep -qxF "Upstream-Contact: $who" "$src/debian/copyright" || fail "debian/copyright: $(grep Upstream-Contact "$src/debian/copyright")"
grep -qxF "  <developer_name>$name</developer_name>" "$md" || fail "metainfo: $(grep developer_name "$md")"
grep -qxF "  <update_contact>$addr</update_contact>" "$md" || fail "metainfo: $(grep update_contact "$md")"
grep -qE "^Copyright: [0-9]{4} $name\$" <(sed -n '/^Files: \*$/,/^$/p' "$src/debian/copyright") ||
  fail "debian/copyright's holder is not $name"
grep -qE "^Copyright \(C\) [0-9]{4} $name\$" <<<"$got" || fail "mirutera --version's copyright: $got"
# no real address is known: the one given is at the reserved .invalid domain
# (RFC 2606), which no mail reaches and which says so at a glance
[[ $addr == *.invalid ]] || fail "the authors' address $addr is not at .invalid"
echo "ok: $ver ($date) in debian/changelog, the manual pages, the metainfo and --version; one identity, $who"
