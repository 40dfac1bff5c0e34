#!/usr/bin/env bash
# cmake --install into a staging folder: what lands where, a valid desktop
# entry, icons showing the window icon's picture, and the installed binary
# starting under Xvfb as the window the entry names.
# usage: staging.sh BUILDDIR SRCDIR XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
build=$1 src=$2 xclose=$3 pngpix=$4 out=$5
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (package desktop-file-utils)"
command -v rsvg-convert >/dev/null || fail "rsvg-convert is missing (package librsvg2-bin)"
id=io.github.mirutera.Mirutera

DESTDIR=$stage/root cmake --install "$build" --prefix /usr >"$stage/log" 2>&1 || { cat "$stage/log"; fail "cmake --install"; }
got=$(cd "$stage/root" && find . -type f -o -type l | sort)
# the packages' files but for what debhelper adds: compression, the changelog
# and the copyright files of the library's packages; the library's folder is the one configured (lib, unless told)
ld=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
bt=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
want=$(sed "s/@ID@/$id/; s|@LIB@|$ld|; s/@BT@/${bt:-noconfig}/" <<'L' | sort
./usr/bin/mirutera
./usr/libexec/nmlib1/mirutera-decode
./usr/@LIB@/libnmlib.so.1.0.0
./usr/@LIB@/libnmlib.so.1
./usr/@LIB@/libnmlib.so
./usr/@LIB@/pkgconfig/nmlib.pc
./usr/@LIB@/cmake/nmlib/nmlibConfig.cmake
./usr/@LIB@/cmake/nmlib/nmlibConfigVersion.cmake
./usr/@LIB@/cmake/nmlib/nmlibTargets.cmake
./usr/@LIB@/cmake/nmlib/nmlibTargets-@BT@.cmake
./usr/include/nmlib/nmlib.h
./usr/include/nmlib/sdlptr.h
./usr/share/man/man3/nmlib.3
./usr/share/man/man3/mojihyo.3
./usr/share/man/man3/iload.3
./usr/share/man/man3/mplay.3
./usr/share/man/man3/tenkai.3
./usr/share/doc/libnmlib-dev/examples/nmdemo/main.cpp
./usr/share/doc/libnmlib-dev/examples/nmdemo/CMakeLists.txt
./usr/share/doc/libnmlib-dev/examples/nmdemo/Makefile
./usr/share/applications/@ID@.desktop
./usr/share/metainfo/@ID@.metainfo.xml
./usr/share/doc/mirutera/copyright
./usr/share/man/man1/mirutera.1
./usr/share/man/ja/man1/mirutera.1
./usr/share/locale/ja/LC_MESSAGES/mirutera.mo
./usr/share/icons/hicolor/32x32/apps/@ID@.png
./usr/share/icons/hicolor/48x48/apps/@ID@.png
./usr/share/icons/hicolor/64x64/apps/@ID@.png
./usr/share/icons/hicolor/128x128/apps/@ID@.png
./usr/share/icons/hicolor/256x256/apps/@ID@.png
./usr/share/icons/hicolor/scalable/apps/@ID@.svg
L
)
[ "$got" = "$want" ] || fail "installed files:"$'\n'"$got"$'\n'"want:"$'\n'"$want"
# the README's tables of installed files, English and Japanese, name the
# same files, and every one installed: by its name, or under a folder or a
# link's name the table gives (lib/libnmlib.so.1 for libnmlib.so.1.0.0)
files_of() {
  awk -v h="$2" 'index($0, "| " h " |") == 1 { on = 1; next } on && !/^\|/ { exit } on && !/^\|---/ { print }' "$1" |
    cut -d'|' -f2 | grep -o '`[^`]*`' | tr -d '`' | sort
}
readme=$(files_of "$src/README.md" "Installed file")
[ -n "$readme" ] && [ "$readme" = "$(files_of "$src/README.md" "インストールされるファイル")" ] ||
  fail "the README's tables of installed files differ:"$'\n'"$(diff <(echo "$readme") <(files_of "$src/README.md" "インストールされるファイル"))"
listed=$(for f in $readme; do eval "printf '%s\n' $f"; done) # the icons' sizes in braces
while read -r f; do
  n=${f#./usr/} hit=""
  while read -r l; do [ "${n#"$l"}" != "$n" ] && hit=1 && break; done <<<"$listed"
  [ -n "$hit" ] || fail "the README's table lacks $n"
done <<<"$got"
r=$stage/root/usr
[ -x "$r/bin/mirutera" ] || fail "mirutera is not executable"
# the library's decoding helper, where the library looks for it; started by
# hand it says so and does nothing
[ -x "$r/libexec/nmlib1/mirutera-decode" ] || fail "mirutera-decode is not executable"
grep -qa "$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")/libexec/nmlib1/mirutera-decode" \
  "$r/$ld/libnmlib.so.1" || fail "the library does not name the helper's installed path"
"$r/libexec/nmlib1/mirutera-decode" 2>&1 | grep -q 'started by the library only' || fail "mirutera-decode started by hand"
# the library by its SONAME, the link for building against it
[ "$(readlink "$r/$ld/libnmlib.so.1")" = libnmlib.so.1.0.0 ] && [ "$(readlink "$r/$ld/libnmlib.so")" = libnmlib.so.1 ] ||
  fail "the library's links: $(ls -l "$r/$ld"/libnmlib*)"
readelf -d "$r/$ld/libnmlib.so.1" | grep -q 'SONAME.*\[libnmlib\.so\.1\]' || fail "no SONAME libnmlib.so.1"
LC_ALL=C readelf -d "$r/bin/mirutera" | grep -q 'NEEDED.*\[libnmlib\.so\.1\]' || fail "the program does not link libnmlib.so.1"
LC_ALL=C readelf -d "$r/bin/mirutera" "$r/$ld/libnmlib.so.1" | grep -q 'RUNPATH\|RPATH' && fail "an installed file keeps a run path"

# the messages' catalogue, where the program looks for it, and the
# installed program answering in Japanese from it
grep -qa "$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")/share/locale" "$build/mirutera" ||
  fail "the program does not name the catalogues' installed folder"
if locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  said=$(env -u LC_ALL -u LANGUAGE -u DISPLAY -u WAYLAND_DISPLAY LANG=ja_JP.UTF-8 TEXTDOMAINDIR="$r/share/locale" \
    LD_LIBRARY_PATH="$r/$ld" "$r/bin/mirutera" --bogus 2>&1)
  [ "$said" = "mirutera: 不明なオプション '--bogus' です（'mirutera --help' を参照）" ] ||
    fail "the installed catalogue: $said"
elif [ -n "${MIRUTERA_NO_SKIP:-}" ]; then
  fail "no ja_JP.UTF-8 locale (scripts/deps.sh test makes it)"
fi

# the default prefix follows the usual place, and any other prefix works too
grep -q '^CMAKE_INSTALL_PREFIX:PATH=/usr/local$' "$build/CMakeCache.txt" || fail "default prefix is not /usr/local"
cmake --install "$build" --prefix "$stage/opt" >"$stage/log" 2>&1 || { cat "$stage/log"; fail "cmake --install --prefix"; }
[ -x "$stage/opt/bin/mirutera" ] && [ -f "$stage/opt/share/applications/$id.desktop" ] ||
  fail "install under another prefix"

# the entry: valid, and naming the installed program and icon
d=$r/share/applications/$id.desktop
. "$src/tests/install/dfv.sh"
dfv "$d" || fail "desktop-file-validate"
for line in 'Type=Application' 'Name=Mirutera' 'Name[ja]=ミルテラ' 'Exec=mirutera' "Icon=$id" 'Terminal=false' \
  'Categories=Graphics;' 'StartupWMClass=mirutera' 'SingleMainWindow=true'; do
  grep -qxF "$line" "$d" || fail "desktop entry lacks $line"
done
grep -q '^Comment=[A-Z][a-z].*PNG' "$d" || fail "no English comment"
grep -q '^Comment\[ja\]=.*線画' "$d" || fail "no Japanese comment"
grep -q '^Keywords=[a-z].*;$' "$d" || fail "no English keywords"
grep -q '^Keywords\[ja\]=線画;.*;$' "$d" || fail "no Japanese keywords"
[ "$(PATH=$r/bin command -v mirutera)" = "$r/bin/mirutera" ] || fail "Exec=mirutera does not find the program"
grep -q 'SIL OPEN FONT LICENSE Version 1.1' "$r/share/doc/mirutera/copyright" || fail "copyright lacks the font's licence"
# both manual pages read without a complaint from groff
for m in man1/mirutera.1 ja/man1/mirutera.1; do
  [ "$(head -c 14 "$r/share/man/$m")" = ".TH MIRUTERA 1" ] || fail "no manual page $m"
  warn=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$r/share/man/$m" 2>&1 >/dev/null)
  [ -z "$warn" ] || fail "$m: $warn"
done
grep -q '^\.SH 名前$' "$r/share/man/ja/man1/mirutera.1" || fail "the Japanese page is not Japanese"
# and say the same: the same sections, and in each the same entries and paragraphs
outline() { awk '/^\.SH/ { n++ } /^\.(SH|TP|PP)/ { print n, $1 }' "$1"; }
[ "$(outline "$r/share/man/man1/mirutera.1")" = "$(outline "$r/share/man/ja/man1/mirutera.1")" ] ||
  fail "the pages differ in outline:"$'\n'"$(diff <(outline "$r/share/man/man1/mirutera.1") <(outline "$r/share/man/ja/man1/mirutera.1"))"
# the library's reference: a page a family, each with its sections
for p in nmlib mojihyo iload mplay tenkai; do
  m=$r/share/man/man3/$p.3
  [ "$(head -c 4 "$m")" = ".TH " ] || fail "no manual page man3/$p.3"
  warn=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$m" 2>&1 >/dev/null)
  [ -z "$warn" ] || fail "man3/$p.3: $warn"
  for h in NAME LIBRARY SYNOPSIS DESCRIPTION 'CALL ORDER' 'RETURN VALUE' ERRORS THREADS 'SEE ALSO'; do
    grep -qx "\.SH $h" "$m" || fail "man3/$p.3 has no section $h"
  done
done
# and every function the library exports is in one's synopsis
for f in $(nm -D --defined-only "$r/$ld/libnmlib.so.1" | awk '$2 == "T" { print $3 }' | c++filt |
  sed -n 's/^nm::\([A-Za-z0-9_]*\)[[(].*/\1/p' | sort -u); do
  grep -q "^[^.].*[ *&]$f(" "$r"/share/man/man3/*.3 || fail "nm::$f is in no manual page"
done

# the 32 px icon is the window icon byte for byte; the larger ones are the
# same picture drawn from the SVG at their own size, smooth edges and all,
# not the 32 px one's pixels repeated
sed -n 's/^ *"\(.*\)";$/\1/p' "$src/index/icon64.inc" | base64 -d >"$stage/window.png"
ic=$r/share/icons/hicolor
cmp -s "$stage/window.png" "$ic/32x32/apps/$id.png" || fail "32x32 icon differs from the window icon"
# root-mean-square difference of two pictures seen at 16x16, 0 to 1: the
# same picture rendered another way stays near 0.06, a mirrored one is 0.4
near() {
  local d
  convert "$1" -background white -flatten -resize 16x16 "$stage/near1.png" &&
    convert "$2" -background white -flatten -resize 16x16 "$stage/near2.png" || return 1
  d=$(compare -metric RMSE "$stage/near1.png" "$stage/near2.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
  awk -v d="$d" 'BEGIN { exit !(d != "" && d < 0.12) }' || { echo "difference $d"; return 1; }
}
for px in 48 64 128 256; do
  f=$ic/${px}x${px}/apps/$id.png
  [ "$(identify -format '%wx%h' "$f")" = "${px}x${px}" ] || fail "$f is not ${px}x${px}"
  rsvg-convert -w $px -h $px "$ic/scalable/apps/$id.svg" -o "$stage/drawn$px.png" || fail "rsvg-convert at $px px"
  cmp -s <(convert "$stage/drawn$px.png" rgba:-) <(convert "$f" rgba:-) ||
    fail "${px}x${px} icon is not the SVG drawn at ${px} px"
  ! cmp -s <(convert "$stage/window.png" -sample "${px}x${px}" rgba:-) <(convert "$f" rgba:-) ||
    fail "${px}x${px} icon is the 32 px one's pixels repeated"
  near "$stage/window.png" "$f" || fail "${px}x${px} icon is not the window icon's picture"
done
# the scalable one, drawn at a size no PNG has, and at the window icon's
svg=$ic/scalable/apps/$id.svg
for px in 32 200; do
  rsvg-convert -w $px -h $px "$svg" -o "$stage/svg$px.png" || fail "rsvg-convert cannot draw $svg"
  near "$stage/window.png" "$stage/svg$px.png" || fail "the SVG icon at $px px is not the window icon's picture"
done
# and a mirror image of the picture is told apart
convert "$stage/window.png" -flop "$stage/flop.png"
! near "$stage/window.png" "$stage/flop.png" >/dev/null || fail "the loose comparison does not tell the picture from its mirror"

# the installed binary runs, as the window the entry's StartupWMClass names,
# with the installed library
export LD_LIBRARY_PATH=$r/$ld
bin=$r/bin/mirutera
. "$src/tests/e2e/lib.sh"
trap 'cleanup; rm -rf "$stage"' EXIT
cls=$(xprop -id "$wid" -notype WM_CLASS)
[ "$cls" = 'WM_CLASS = "mirutera", "mirutera"' ] || fail "$cls, want mirutera"
# and the icon it shows is the menu's, as _NET_WM_ICON's 0xAARRGGBB words
argb=$(convert "$ic/32x32/apps/$id.png" rgba:- | od -An -v -tu1 -w4 |
  awk '{ printf ", %u", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }')
[ "$(xprop -id "$wid" -notype 32c _NET_WM_ICON)" = "_NET_WM_ICON = 32, 32$argb" ] ||
  fail "the window's icon is not the installed 32x32 icon"
shot shot1.png
check shot1.png "the status band over black, and the cursor" 2 2 000040  700 507 ff0000
close_ok
echo "ok: installed files, desktop entry, icons, the installed binary"
