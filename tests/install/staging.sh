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

DESTDIR=$stage/root cmake --install "$build" --prefix /usr >"$stage/log" 2>&1 || { cat "$stage/log"; fail "cmake --install"; }
got=$(cd "$stage/root" && find . -type f | sort)
want=$(sort <<'L'
./usr/bin/mirutera
./usr/share/applications/mirutera.desktop
./usr/share/doc/mirutera/changelog.gz
./usr/share/doc/mirutera/copyright
./usr/share/man/man1/mirutera.1.gz
./usr/share/icons/hicolor/32x32/apps/mirutera.png
./usr/share/icons/hicolor/64x64/apps/mirutera.png
./usr/share/icons/hicolor/128x128/apps/mirutera.png
./usr/share/icons/hicolor/256x256/apps/mirutera.png
L
)
[ "$got" = "$want" ] || fail "installed files:"$'\n'"$got"$'\n'"want:"$'\n'"$want"
r=$stage/root/usr
[ -x "$r/bin/mirutera" ] || fail "mirutera is not executable"

# the default prefix follows the usual place, and any other prefix works too
grep -q '^CMAKE_INSTALL_PREFIX:PATH=/usr/local$' "$build/CMakeCache.txt" || fail "default prefix is not /usr/local"
cmake --install "$build" --prefix "$stage/opt" >"$stage/log" 2>&1 || { cat "$stage/log"; fail "cmake --install --prefix"; }
[ -x "$stage/opt/bin/mirutera" ] && [ -f "$stage/opt/share/applications/mirutera.desktop" ] ||
  fail "install under another prefix"

# the entry: valid, and naming the installed program and icon
d=$r/share/applications/mirutera.desktop
desktop-file-validate "$d" || fail "desktop-file-validate"
for line in 'Type=Application' 'Name=ミルテラ' 'Exec=mirutera' 'Icon=mirutera' 'Terminal=false' \
  'Categories=Graphics;' 'StartupWMClass=mirutera'; do
  grep -qxF "$line" "$d" || fail "desktop entry lacks $line"
done
grep -q '^Comment=[A-Z][a-z].*PNG' "$d" || fail "no English comment"
grep -q '^Comment\[ja\]=.*線画' "$d" || fail "no Japanese comment"
[ "$(PATH=$r/bin command -v mirutera)" = "$r/bin/mirutera" ] || fail "Exec=mirutera does not find the program"
grep -q 'SIL OPEN FONT LICENSE Version 1.1' "$r/share/doc/mirutera/copyright" || fail "copyright lacks the font's licence"
[ "$(gzip -dc "$r/share/man/man1/mirutera.1.gz" | head -c 14)" = ".TH MIRUTERA 1" ] || fail "no manual page"

# the 32 px icon is the window icon byte for byte; the larger ones repeat its pixels
sed -n 's/^ *"\(.*\)";$/\1/p' "$src/index/icon64.inc" | base64 -d >"$stage/window.png"
ic=$r/share/icons/hicolor
cmp -s "$stage/window.png" "$ic/32x32/apps/mirutera.png" || fail "32x32 icon differs from the window icon"
for px in 64 128 256; do
  f=$ic/${px}x${px}/apps/mirutera.png
  [ "$(identify -format '%wx%h' "$f")" = "${px}x${px}" ] || fail "$f is not ${px}x${px}"
  cmp -s <(convert "$stage/window.png" -sample "${px}x${px}" rgba:-) <(convert "$f" rgba:-) ||
    fail "${px}x${px} icon is not the window icon's picture"
done

# the installed binary runs, as the window the entry's StartupWMClass names
bin=$r/bin/mirutera
. "$src/tests/e2e/lib.sh"
trap 'cleanup; rm -rf "$stage"' EXIT
cls=$(xprop -id "$wid" -notype WM_CLASS)
[ "$cls" = 'WM_CLASS = "mirutera", "mirutera"' ] || fail "$cls, want mirutera"
# and the icon it shows is the menu's, as _NET_WM_ICON's 0xAARRGGBB words
argb=$(convert "$ic/32x32/apps/mirutera.png" rgba:- | od -An -v -tu1 -w4 |
  awk '{ printf ", %u", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }')
[ "$(xprop -id "$wid" -notype 32c _NET_WM_ICON)" = "_NET_WM_ICON = 32, 32$argb" ] ||
  fail "the window's icon is not the installed 32x32 icon"
shot shot1.png
check shot1.png "the status band over black, and the cursor" 2 2 000040  700 507 ff0000
close_ok
echo "ok: installed files, desktop entry, icons, the installed binary"
