#!/usr/bin/env bash
# the Debian packages as dpkg-buildpackage makes them from a copy of the
# source: the program (mirutera), the library (libnmlib1) and what building
# against it needs (libnmlib-dev), their control fields, their files with
# their owners and modes, Depends against what the binaries link, the
# dbgsym packages, hardened and stripped binaries, the library's SONAME,
# exports and symbols file, and the verdicts of lintian, hardening-check,
# appstreamcli and desktop-file-validate.
# usage: package.sh BUILDDIR SRCDIR OUTDIR
set -u
build=$1 src=$2 out=$3
# what is parsed here is the tools' English (readelf's "Build ID:", dpkg-deb's
# listing), whatever the caller's locale
export LC_ALL=C.UTF-8
unset LANGUAGE
fail() { echo "FAIL: $*"; exit 1; }
for t in dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian hardening-check:devscripts \
  appstreamcli:appstream desktop-file-validate:desktop-file-utils; do
  command -v "${t%%:*}" >/dev/null || fail "${t%%:*} is missing (package ${t#*:})"
done
rm -rf "$out" && mkdir -p "$out" || fail "cannot make $out"
. "$src/tests/install/srccopy.sh"
srccopy "$src" "$out/src"

# the source package too, for lintian's view of debian/ (copyright included)
(cd "$out" && dpkg-source -b src) >"$out/source.log" 2>&1 || { cat "$out/source.log"; fail "dpkg-source -b"; }
# the copy as a checkout of its own, as the README's user has it: the build
# must leave nothing there that git would show
g() { git -C "$out/src" -c user.name=test -c user.email=test@localhost "$@"; }
{ g init -q && g add -A && g commit -qm copy; } >"$out/git.log" 2>&1 || { cat "$out/git.log"; fail "git init of the copy"; }
# the build stays light: four jobs, the unit tests but no benchmarks
(cd "$out/src" && DEB_BUILD_OPTIONS=parallel=${MIRUTERA_PACKAGE_JOBS:-4} dpkg-buildpackage -us -uc -b) \
  >"$out/build.log" 2>&1 || { tail -40 "$out/build.log"; fail "dpkg-buildpackage (log: $out/build.log)"; }
grep -q '100% tests passed' "$out/build.log" || fail "the unit tests did not run in the build"
# under the package's flags too neither the compiler, the linker nor dpkg's
# tools warn (CMake's note on debhelper's unused variables is not one of theirs)
! grep 'warning:' "$out/build.log" || fail "the package build warns (log: $out/build.log)"
left=$(g status --porcelain)
[ -z "$left" ] || fail "dpkg-buildpackage leaves files git does not ignore:"$'\n'"$left"
arch=$(dpkg --print-architecture)
ver=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$out/mirutera_${ver}_${arch}.deb
dbg=$out/mirutera-dbgsym_${ver}_${arch}.deb
lib=$out/libnmlib1_${ver}_${arch}.deb
libdbg=$out/libnmlib1-dbgsym_${ver}_${arch}.deb
dev=$out/libnmlib-dev_${ver}_${arch}.deb
for f in "$deb" "$dbg" "$lib" "$libdbg" "$dev"; do
  [ -f "$f" ] || fail "no $(basename "$f"); made: $(ls "$out")"
done
[ "$(ls "$out"/*.deb | wc -l)" = 5 ] || fail "more packages than five: $(ls "$out"/*.deb)"
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

field() { dpkg-deb -f "${2:-$deb}" "$1"; }
[ "$(field Package)" = mirutera ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$ver" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
field Maintainer | grep -q '<.*@.*>' || fail "Maintainer: $(field Maintainer)"
field Description | head -n1 | grep -q 'line-art' || fail "Description: $(field Description)"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no long description"
# every library the binary links, by its Debian package, with a version (the
# export writes its PNG chunks itself, through zlib)
# the support library and its decoding helper come from libnmlib1
needs() {
  local deps=$1 p re
  shift
  for p in "$@"; do
    re=$(sed 's/[+.]/\\&/g' <<<"$p")
    grep -Eq "(^|, )$re \(>= [^)]+\)(,|$)" <<<"$deps" || fail "Depends lacks $p: $deps"
  done
  ! grep -q -- '-dev' <<<"$deps" || fail "Depends names a development package: $deps"
}
deps=$(field Depends)
needs "$deps" libc6 libstdc++6 libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libgtk-3-0 libglib2.0-0 zlib1g libnmlib1
grep -Eq "(^|, )libnmlib1 \(>= $ver\)(,|$)" <<<"$deps" || fail "Depends: not libnmlib1 (>= $ver): $deps"
# the library: the decoders and their sandbox are its
[ "$(field Package "$lib")" = libnmlib1 ] || fail "libnmlib1's Package: $(field Package "$lib")"
[ "$(field Section "$lib")" = libs ] || fail "libnmlib1's Section: $(field Section "$lib")"
needs "$(field Depends "$lib")" libc6 libstdc++6 libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libseccomp2
# the development package: the very library, and the headers nmlib.h includes
[ "$(field Section "$dev")" = libdevel ] || fail "libnmlib-dev's Section: $(field Section "$dev")"
[ "$(field Depends "$dev")" = "libnmlib1 (= $ver), libsdl2-dev, libsdl2-mixer-dev" ] ||
  fail "libnmlib-dev's Depends: $(field Depends "$dev")"
for d in "$lib" "$dev"; do
  field Description "$d" | head -n1 | grep -q 'bitmap font' || fail "$(basename "$d")'s Description: $(field Description "$d")"
done
# a Japanese font for the dialogs, and the title bar on Wayland
for r in 'fonts-noto-cjk | fonts-japanese-gothic' 'libdecor-0-plugin-1-cairo'; do
  field Recommends | grep -qF "$r" || fail "Recommends lacks $r: $(field Recommends)"
done
for d in "$dbg:mirutera" "$libdbg:libnmlib1"; do
  f=${d%%:*} p=${d#*:}
  [ "$(dpkg-deb -f "$f" Package)" = "$p-dbgsym" ] || fail "dbgsym Package: $(dpkg-deb -f "$f" Package)"
  dpkg-deb -f "$f" Depends | grep -qx "$p (= $ver)" || fail "dbgsym Depends: $(dpkg-deb -f "$f" Depends)"
done

id=io.github.mirutera.Mirutera
got=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sort -k3)
want=$(sed "s/@ID@/$id/" <<'L' | sort -k3
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/mirutera
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/applications/
-rw-r--r-- root/root ./usr/share/applications/@ID@.desktop
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/mirutera/
-rw-r--r-- root/root ./usr/share/doc/mirutera/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/mirutera/copyright
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
drwxr-xr-x root/root ./usr/share/icons/hicolor/128x128/
drwxr-xr-x root/root ./usr/share/icons/hicolor/128x128/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/@ID@.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/256x256/
drwxr-xr-x root/root ./usr/share/icons/hicolor/256x256/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/@ID@.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/32x32/
drwxr-xr-x root/root ./usr/share/icons/hicolor/32x32/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/@ID@.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/48x48/
drwxr-xr-x root/root ./usr/share/icons/hicolor/48x48/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/@ID@.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/64x64/
drwxr-xr-x root/root ./usr/share/icons/hicolor/64x64/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/@ID@.png
drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/
drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/@ID@.svg
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/locale/
drwxr-xr-x root/root ./usr/share/locale/ja/
drwxr-xr-x root/root ./usr/share/locale/ja/LC_MESSAGES/
-rw-r--r-- root/root ./usr/share/locale/ja/LC_MESSAGES/mirutera.mo
drwxr-xr-x root/root ./usr/share/man/ja/
drwxr-xr-x root/root ./usr/share/man/ja/man1/
-rw-r--r-- root/root ./usr/share/man/ja/man1/mirutera.1.gz
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/mirutera.1.gz
drwxr-xr-x root/root ./usr/share/metainfo/
-rw-r--r-- root/root ./usr/share/metainfo/@ID@.metainfo.xml
L
)
[ "$got" = "$want" ] || fail "package contents:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
contents() {
  local got want
  got=$(dpkg-deb -c "$1" | awk '{print $1, $2, $6, $7, $8}' | sed 's/ *$//' | sort -k3)
  want=$(sed "s/@MA@/$ma/g" | sort -k3)
  [ "$got" = "$want" ] || fail "$(basename "$1")'s contents:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
}
contents "$lib" <<'L'
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/@MA@/
-rw-r--r-- root/root ./usr/lib/@MA@/libnmlib.so.1.0.0
lrwxrwxrwx root/root ./usr/lib/@MA@/libnmlib.so.1 -> libnmlib.so.1.0.0
drwxr-xr-x root/root ./usr/libexec/
drwxr-xr-x root/root ./usr/libexec/nmlib1/
-rwxr-xr-x root/root ./usr/libexec/nmlib1/mirutera-decode
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/libnmlib1/
-rw-r--r-- root/root ./usr/share/doc/libnmlib1/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/libnmlib1/copyright
L
contents "$dev" <<'L'
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/include/
drwxr-xr-x root/root ./usr/include/nmlib/
-rw-r--r-- root/root ./usr/include/nmlib/nmlib.h
-rw-r--r-- root/root ./usr/include/nmlib/sdlptr.h
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/@MA@/
lrwxrwxrwx root/root ./usr/lib/@MA@/libnmlib.so -> libnmlib.so.1
drwxr-xr-x root/root ./usr/lib/@MA@/cmake/
drwxr-xr-x root/root ./usr/lib/@MA@/cmake/nmlib/
-rw-r--r-- root/root ./usr/lib/@MA@/cmake/nmlib/nmlibConfig.cmake
-rw-r--r-- root/root ./usr/lib/@MA@/cmake/nmlib/nmlibConfigVersion.cmake
-rw-r--r-- root/root ./usr/lib/@MA@/cmake/nmlib/nmlibTargets-none.cmake
-rw-r--r-- root/root ./usr/lib/@MA@/cmake/nmlib/nmlibTargets.cmake
drwxr-xr-x root/root ./usr/lib/@MA@/pkgconfig/
-rw-r--r-- root/root ./usr/lib/@MA@/pkgconfig/nmlib.pc
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/libnmlib-dev/
-rw-r--r-- root/root ./usr/share/doc/libnmlib-dev/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/libnmlib-dev/copyright
drwxr-xr-x root/root ./usr/share/doc/libnmlib-dev/examples/
drwxr-xr-x root/root ./usr/share/doc/libnmlib-dev/examples/nmdemo/
-rw-r--r-- root/root ./usr/share/doc/libnmlib-dev/examples/nmdemo/CMakeLists.txt
-rw-r--r-- root/root ./usr/share/doc/libnmlib-dev/examples/nmdemo/Makefile
-rw-r--r-- root/root ./usr/share/doc/libnmlib-dev/examples/nmdemo/main.cpp
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man3/
-rw-r--r-- root/root ./usr/share/man/man3/iload.3.gz
-rw-r--r-- root/root ./usr/share/man/man3/mojihyo.3.gz
-rw-r--r-- root/root ./usr/share/man/man3/mplay.3.gz
-rw-r--r-- root/root ./usr/share/man/man3/nmlib.3.gz
-rw-r--r-- root/root ./usr/share/man/man3/tenkai.3.gz
L

x=$out/x
dpkg-deb -x "$deb" "$x"
dpkg-deb -x "$lib" "$x"
dpkg-deb -x "$dev" "$x"
so=$x/usr/lib/$ma/libnmlib.so.1.0.0
# the program, the library and its decoding helper alike
for b in "$x/usr/bin/mirutera" "$so" "$x/usr/libexec/nmlib1/mirutera-decode"; do
  n=${b##*/}
  ! readelf -S "$b" | grep -q '\.debug_info' || fail "the packaged $n is not stripped"
  ! readelf -S "$b" | grep -q '\.symtab' || fail "the packaged $n keeps its symbol table"
  readelf -d "$b" | grep -q 'RUNPATH\|RPATH' && fail "the packaged $n has a run path"
  missing=$(LD_LIBRARY_PATH=$x/usr/lib/$ma ldd "$b" | grep "not found")
  [ -z "$missing" ] || fail "unresolved libraries of $n: $missing"
  # the debug symbols sit under the binary's build id
  bid=$(readelf -n "$b" | sed -n 's/^ *Build ID: //p')
  { dpkg-deb -c "$dbg" && dpkg-deb -c "$libdbg"; } | grep "/usr/lib/debug/.build-id/${bid:0:2}/${bid:2}.debug$" >/dev/null ||
    fail "the dbgsym packages lack $n's build id $bid"
  # every hardening feature Debian 12 can give; control-flow protection cannot
  # be had there, since the C start files lack its marking
  hardening-check --nocfprotection "$b" >"$out/hardening-$n" 2>&1 || { cat "$out/hardening-$n"; fail "hardening-check $n"; }
done
# every library a packaged binary links (its NEEDED entries), by the
# package that holds it here, is in its package's Depends (with a version
# where the library's shlibs give one: libx11-6's give none): a library
# linked without the packaging saying so fails here, whatever the lists
# above name. owner SONAME: the package that holds it, ours first
owner() {
  local d f
  for d in "$deb" "$lib" "$dev"; do
    dpkg-deb -c "$d" | awk -v f="./usr/lib/$ma/$1" '$6 == f { y = 1 } END { exit !y }' && { field Package "$d"; return; }
  done
  for d in /usr/lib/$ma /lib/$ma /usr/lib /lib; do
    [ -e "$d/$1" ] || continue
    # dpkg knows a file by the path its package gave, /lib or /usr/lib
    f=$(readlink -f "$d/$1")
    for f in "$d/$1" "$f" "${f#/usr}" "/usr${f#/usr}"; do
      dpkg -S "$f" 2>/dev/null | sed -n '/^diversion/d; s/[:,].*//p' | head -n1 | grep . && return
    done
  done
}
# unlisted BINARY PACKAGE DEPENDS: the libraries BINARY links that DEPENDS
# does not name, as "SONAME (PACKAGE)"; those of PACKAGE itself are its own
unlisted() {
  local so p re
  for so in $(objdump -p "$1" | awk '$1 == "NEEDED" {print $2}'); do
    p=$(owner "$so")
    [ -n "$p" ] || fail "${1##*/} links $so, which no package here holds"
    [ "$p" != "$2" ] || continue
    re=$(sed 's/[+.]/\\&/g' <<<"$p")
    grep -Eq "(^|, )$re( \([^)]+\))?(,|$)" <<<"$3" || echo "$so ($p)"
  done
}
for b in "$deb:usr/bin/mirutera" "$lib:usr/lib/$ma/libnmlib.so.1.0.0" "$lib:usr/libexec/nmlib1/mirutera-decode"; do
  d=${b%%:*} f=$x/${b#*:}
  u=$(unlisted "$f" "$(field Package "$d")" "$(field Depends "$d")")
  [ -z "$u" ] || fail "${f##*/} links what $(field Package "$d")'s Depends does not name: $u; Depends: $(field Depends "$d")"
done
# and the check tells: the program's Depends without libxml2 misses it
u=$(unlisted "$x/usr/bin/mirutera" mirutera "$(field Depends | sed -E 's/(^|, )libxml2( \([^)]*\))?//')")
[ "$u" = "libxml2.so.2 (libxml2)" ] || fail "the Depends check did not see libxml2 left out: [$u]"
for d in "$deb" "$lib" "$dev"; do
  (cd "$x" && rm -rf "$out/ctl" && dpkg-deb -e "$d" "$out/ctl" && md5sum -c --quiet "$out/ctl/md5sums") ||
    fail "md5sums of $(basename "$d")"
done

# the library: its SONAME, and nothing exported but the API of nmlib.h, in
# the version node NMLIB_1.0, every symbol in the symbols file
readelf -d "$so" | grep -q 'SONAME.*\[libnmlib\.so\.1\]' || fail "libnmlib.so.1.0.0 has no SONAME libnmlib.so.1"
readelf -d "$so" | grep -q 'NEEDED.*libseccomp' && fail "the library links libseccomp; its helper alone does"
exports=$(nm -D --defined-only "$so" | awk '{print $3}')
[ -n "$exports" ] || fail "the library exports nothing"
bad=$(grep -v '@@NMLIB_1\.0$' <<<"$exports" | grep -vx NMLIB_1.0)
[ -z "$bad" ] || fail "exported outside NMLIB_1.0: $bad"
bad=$(sed 's/@@.*//' <<<"$exports" | c++filt | grep -v '^nm::' | grep -vx NMLIB_1.0)
[ -z "$bad" ] || fail "exported outside namespace nm: $bad"
rm -rf "$out/ctl" && dpkg-deb -e "$lib" "$out/ctl" || fail "the control files of libnmlib1"
grep -qx "libnmlib 1 libnmlib1 (>= $ver)" "$out/ctl/shlibs" || fail "shlibs: $(cat "$out/ctl/shlibs")"
# (as dpkg-gensymbols writes it: the names mangled)
listed=$(sed -n 's/^ \(_Z[^@]*\)@NMLIB_1\.0 1\.0$/\1/p' "$out/ctl/symbols" | sort)
[ "$listed" = "$(sed 's/@@.*//' <<<"$exports" | grep -vx NMLIB_1.0 | sort)" ] ||
  fail "the symbols file and the exports differ:"$'\n'"$listed"
grep -qx '\* Build-Depends-Package: libnmlib-dev' "$out/ctl/symbols" || fail "symbols: no Build-Depends-Package"
grep -q 'ldconfig' "$out/ctl/triggers" || fail "libnmlib1 does not trigger ldconfig"

# Debian's own checks of the source, every package, the dbgsyms and the
# .changes, pedantic and experimental ones too: no tag at all (the source's
# few lines of data longer than 512 characters are overridden in
# debian/source/lintian-overrides, the ABI dump's too)
lintian -I -E --pedantic --fail-on error,warning "$out/mirutera_${ver}.dsc" "$out/mirutera_${ver}_${arch}.changes" \
  >"$out/lintian" 2>&1 || { cat "$out/lintian"; fail "lintian"; }
tags=$(grep -E '^[A-Z]: ' "$out/lintian")
[ -z "$tags" ] || { cat "$out/lintian"; fail "lintian: $tags"; }

# the metainfo, the desktop entry it launches and the icons, as installed;
# the one note the validator makes is a pedantic one on the capital of the
# id's last part, which is the usual form of such ids (org.gnome.TextEditor)
md=$x/usr/share/metainfo/$id.metainfo.xml
appstreamcli validate-tree --pedantic --no-net --explain "$x" >"$out/appstream" 2>&1 ||
  { cat "$out/appstream"; fail "appstreamcli validate-tree"; }
appstreamcli validate --pedantic --no-net "$md" >>"$out/appstream" 2>&1 || { cat "$out/appstream"; fail "appstreamcli validate"; }
notes=$(grep -E '^ *[EWIP]: ' "$out/appstream" | grep -v '^ *P: [^ ]*: cid-contains-uppercase-letter ')
[ -z "$notes" ] || { cat "$out/appstream"; fail "appstreamcli: $notes"; }
grep -qxF "  <launchable type=\"desktop-id\">$id.desktop</launchable>" "$md" || fail "the metainfo launches no $id.desktop"
. "$src/tests/install/dfv.sh"
dfv "$x/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
! grep -q '<screenshot' "$md" || fail "the metainfo points at a screenshot"
grep -qxF '  <project_license>MIT AND OFL-1.1</project_license>' "$md" || fail "the metainfo's licence: $(grep license "$md")"
de=$x/usr/share/applications/$id.desktop
grep -qxF "Icon=$id" "$de" || fail "the entry names another icon than $id"
# the menu and the software centre call it by the same name, in each language
for l in "Name=:<name>" "Name[ja]=:<name xml:lang=\"ja\">"; do
  d=$(sed -n "s/^$(sed 's/[][]/\\&/g' <<<"${l%%:*}")//p" "$de")
  m=$(sed -n "s|^ *${l#*:}\(.*\)</name>\$|\1|p" "$md")
  [ -n "$d" ] && [ "$d" = "$m" ] || fail "the entry's ${l%%:*}$d, the metainfo's ${l#*:}$m"
done

# the copyright file is machine-readable, and carries the font's licence
# word for word as nmlibdat/FONT-LICENSE has it
c=$x/usr/share/doc/mirutera/copyright
head -n1 "$c" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' || fail "copyright is not DEP-5"
cmp -s <(awk 'p; prev == "" && $0 == "License: OFL-1.1" { p = 1 } { prev = $0 }' "$c" | sed 's/^ //; s/^\.$//') \
  <(sed -n '/^SIL OPEN FONT LICENSE Version 1.1/,$p' "$src/nmlibdat/FONT-LICENSE") ||
  fail "copyright's OFL-1.1 text differs from nmlibdat/FONT-LICENSE"
# and the program's own licence word for word as LICENSE has it
grep -qx 'License: Expat' <(sed -n '/^Files: \*$/,/^$/p' "$c") || fail "copyright: the program's files are not under Expat"
cmp -s <(awk 'p && $0 == "" { exit } p; prev == "" && $0 == "License: Expat" { p = 1 } { prev = $0 }' "$c" | sed 's/^ //; s/^\.$//') \
  <(sed -n '/^Permission is hereby granted/,/^SOFTWARE\.$/p' "$src/LICENSE") ||
  fail "copyright's Expat text differs from LICENSE"
# debhelper compressed the pages as CMake filled them in (with /usr where
# this build has its own prefix), and added the changelog
pre=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
for m in man1/mirutera.1:mirutera.1 ja/man1/mirutera.1:ja/mirutera.1; do
  cmp -s <(gzip -dc "$x/usr/share/man/${m%%:*}.gz") <(sed "s|$pre/|/usr/|g" "$build/man/${m#*:}") ||
    fail "${m%%:*}.gz is not the page CMake made"
done
grep -qF '/usr/share/doc/mirutera/copyright' <(gzip -dc "$x/usr/share/man/man1/mirutera.1.gz") ||
  fail "the packaged page does not name the installed copyright file"
cmp -s <(gzip -dc "$x/usr/share/doc/mirutera/changelog.gz") "$src/debian/changelog" || fail "changelog.gz is not debian/changelog"
# the library's reference, as CMake made it from nmlib.h (but for the
# helper's folder, under /usr here), read by groff without a complaint; the
# example as examples/ has it
pfx=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
for p in nmlib mojihyo iload mplay tenkai; do
  m=$x/usr/share/man/man3/$p.3.gz
  cmp -s <(gzip -dc "$m") <(sed "s|$pfx/libexec/|/usr/libexec/|g" "$build/nmlib/man3/$p.3") ||
    fail "man3/$p.3.gz is not the page CMake made"
  warn=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$m" 2>&1 >/dev/null)
  [ -z "$warn" ] || fail "man3/$p.3: $warn"
done
diff -r "$src/examples/nmdemo" "$x/usr/share/doc/libnmlib-dev/examples/nmdemo" || fail "the packaged example differs"
# the icons are the ones made by tools/mkicon
for px in 32 48 64 128 256; do
  cmp -s "$src/data/icons/mirutera-$px.png" "$x/usr/share/icons/hicolor/${px}x${px}/apps/$id.png" ||
    fail "the ${px}x${px} icon is not data/icons/mirutera-$px.png"
done
echo "ok: $(basename "$deb"), $(basename "$lib"), $(basename "$dev") and the dbgsyms: fields, files, hardening, exports, symbols, lintian, appstream"
