#!/usr/bin/env bash
# the Debian package cpack makes: its control fields, its files with their
# owners and modes, a stripped binary that still links what it needs, and
# lintian's verdict.
# usage: package.sh BUILDDIR
set -u
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing (package dpkg-dev)"
command -v lintian >/dev/null || fail "lintian is missing (package lintian)"

cpack --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
ver=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$tmp/mirutera_${ver}_${arch}.deb
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$tmp")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = mirutera ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$ver" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
field Maintainer | grep -q '<.*@.*>' || fail "Maintainer: $(field Maintainer)"
field Description | head -n1 | grep -q 'line-art' || fail "Description: $(field Description)"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no long description"
# every library the binary links, by its Debian package, with a version (the
# export writes its PNG chunks itself, through zlib)
deps=$(field Depends)
for p in libc6 libstdc++6 libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libgtk-3-0 libglib2.0-0 zlib1g; do
  re=$(sed 's/[+.]/\\&/g' <<<"$p")
  grep -Eq "(^|, )$re \(>= [^)]+\)(,|$)" <<<"$deps" || fail "Depends lacks $p: $deps"
done
! grep -q -- '-dev' <<<"$deps" || fail "Depends names a development package: $deps"
field Recommends | grep -q 'fonts-noto-cjk' || fail "Recommends: $(field Recommends)"

got=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sort -k3)
want=$(sort -k3 <<'L'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/mirutera
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/applications/
-rw-r--r-- root/root ./usr/share/applications/mirutera.desktop
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/mirutera/
-rw-r--r-- root/root ./usr/share/doc/mirutera/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/mirutera/copyright
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
drwxr-xr-x root/root ./usr/share/icons/hicolor/128x128/
drwxr-xr-x root/root ./usr/share/icons/hicolor/128x128/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/mirutera.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/256x256/
drwxr-xr-x root/root ./usr/share/icons/hicolor/256x256/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/mirutera.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/32x32/
drwxr-xr-x root/root ./usr/share/icons/hicolor/32x32/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/mirutera.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/64x64/
drwxr-xr-x root/root ./usr/share/icons/hicolor/64x64/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/mirutera.png
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/mirutera.1.gz
L
)
[ "$got" = "$want" ] || fail "package contents:"$'\n'"$got"

dpkg-deb -x "$deb" "$tmp/x"
b=$tmp/x/usr/bin/mirutera
! readelf -S "$b" | grep -q '\.debug_info' || fail "the packaged binary is not stripped"
! readelf -S "$b" | grep -q '\.symtab' || fail "the packaged binary keeps its symbol table"
readelf -d "$b" | grep -q 'RUNPATH\|RPATH' && fail "the packaged binary has a run path"
missing=$(ldd "$b" | grep 'not found')
[ -z "$missing" ] || fail "unresolved libraries: $missing"
(cd "$tmp/x" && dpkg-deb -e "$deb" "$tmp/ctl" && md5sum -c --quiet "$tmp/ctl/md5sums") || fail "md5sums"
# Debian's own checks of a package: no errors and no warnings
lintian --fail-on error,warning "$deb" >"$tmp/lintian" 2>&1 || { cat "$tmp/lintian"; fail "lintian"; }
echo "ok: $(basename "$deb"): fields, $(wc -l <<<"$got") entries, stripped binary"
