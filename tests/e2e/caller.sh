#!/usr/bin/env bash
# a program of its own (caller.cpp) uses the library as its reference has it:
# window, init, iload, text, with no window told. on SDL's dummy and
# offscreen drivers it writes its window's picture; under Xvfb (with or
# without MIRUTERA_E2E_WM) the screen shows it.
# usage: caller.sh dummy|offscreen|x11 CALLER XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
mode=$1 bin=$2 xclose=$3 pngpix=$4 out=$5

# the picture: an 8x6 orange image with two blue pixels, at (10, 10); the
# bar of "ー" in yellow, its shadow below and right, at (13..36, 56..59)
want=(10 10 ff8000  11 10 00c0ff  10 15 00c0ff  17 15 ff8000  18 10 000000  9 10 000000
      20 57 ffff00  36 59 ffff00  12 57 000000  37 58 000019  20 61 000019  20 62 000000)
picture() {
  command -v convert >/dev/null || return 1
  convert -size 8x6 xc:'#ff8000' -fill '#00c0ff' -draw 'point 1,0' -draw 'point 0,5' "PNG24:$1"
}

if [ "$mode" != x11 ]; then
  fail() { echo "FAIL: $*"; exit 1; }
  mkdir -p "$out"
  rm -f "$out"/*.png
  if ! picture "$out/pic.png"; then
    [ -n "${MIRUTERA_NO_SKIP:-}" ] && fail "convert (imagemagick) is missing"
    echo "skipped: convert (imagemagick) is missing"
    exit 77
  fi
  SDL_VIDEODRIVER=$mode "$bin" "$out/pic.png" "$out/window.png" >"$out/stdout" 2>"$out/stderr" ||
    fail "$mode: exit status $?: $(cat "$out/stderr")"
  "$pngpix" "$out/window.png" =320x200 "${want[@]}" || fail "$mode: the window's picture"
  echo "ok: $mode"
  exit 0
fi

own=1
. "$(dirname "$0")/lib.sh"
picture "$tmp/pic.png" || fail "convert cannot make the picture"
args=("$tmp/pic.png")
launch
grep -q '^drawn in ' "$out/stdout" || fail "the caller did not draw"
info=$(xwininfo -id "$wid")
wx=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
wy=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
shot window.png
check window.png "the image and the text, the window untold" "${want[@]}"
close_ok
echo "ok: x11${wm:+ with $wm}"
