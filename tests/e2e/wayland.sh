#!/usr/bin/env bash
# the real binary in a Wayland session: weston's X11 backend in a private
# Xvfb, the editor on SDL's Wayland driver with no X display of its own. it
# starts with a title bar, draws the grid, takes keys, and B opens GTK's
# chooser there. keys go into weston's window with xdotool; pixels come
# from screenshots of the Xvfb.
# usage: wayland.sh MIRUTERA PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 pngpix=$2 out=$3
skip() {
  if [ -n "${MIRUTERA_NO_SKIP:-}" ]; then echo "FAIL: $* (and MIRUTERA_NO_SKIP is set)"; exit 1; fi
  echo "skipped: $*"
  exit 77
}
for t in Xvfb:xvfb weston:weston xdotool:xdotool import:imagemagick; do
  command -v "${t%%:*}" >/dev/null || skip "${t%%:*} is not installed (package ${t#*:})"
done
mkdir -p "$out"
rm -f "$out"/*.png "$out"/stdout "$out"/stderr "$out"/weston.log
tmp=$(mktemp -d)
xpid="" wpid="" mpid=""
cleanup() {
  [ -n "$mpid" ] && kill -KILL "$mpid" 2>/dev/null
  [ -n "$wpid" ] && kill "$wpid" 2>/dev/null && wait "$wpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && import -window root -depth 8 "PNG24:$out/failed.png" 2>/dev/null
  if [ -s "$out/stderr" ]; then echo "--- program's stderr:"; cat "$out/stderr"; fi
  [ -s "$tmp/weston.log" ] && cp "$tmp/weston.log" "$out/weston.log"
  echo "(screenshots, output and weston's log kept in $out)"
  exit 1
}

. "$(dirname "$0")/xvfb.sh"
xvfb 1600x1000x24 || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$tmp/dpy")"
mkdir -m 700 "$tmp/run"
sock=mirutera-e2e-$$
# no idle fade: a slow run must not find the screen dimmed
XDG_RUNTIME_DIR=$tmp/run weston --backend=x11-backend.so --socket="$sock" --width=1500 --height=900 \
  --idle-time=0 >"$tmp/weston.log" 2>&1 &
wpid=$!
for _ in $(seq 300); do
  [ -S "$tmp/run/$sock" ] && break
  kill -0 "$wpid" 2>/dev/null || { cat "$tmp/weston.log"; fail "weston ended before it was up"; }
  sleep 0.1
done
[ -S "$tmp/run/$sock" ] || fail "weston made no socket in 30 s"

mkdir -p "$tmp/home/Pictures"
# run [VAR=VALUE...]: the editor as a Wayland client, in the background
run() {
  env -u DISPLAY -u GDK_BACKEND -u GTK_USE_PORTAL -u SDL_FRAMEBUFFER_ACCELERATION XDG_RUNTIME_DIR="$tmp/run" \
    WAYLAND_DISPLAY="$sock" SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=dummy HOME="$tmp/home" TEXTDOMAINDIR="$tmp/none" \
    XDG_CONFIG_HOME="$tmp/home/.config" XDG_STATE_HOME="$tmp/home/.local/state" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 "$@" "$bin" >"$out/stdout" 2>"$out/stderr" &
  mpid=$!
}
# the protocol's log tells the app id the windows carry
run WAYLAND_DEBUG=client

# the compositor puts the window anywhere: the status band, navy over black,
# is found by its colour, and every check is relative to its corner
# box SHOT RRGGBB: the bounding box of that colour, as WxH+X+Y
box() { convert "$1" -fill black +opaque "#$2" -format %@ info: 2>/dev/null; }
# share SHOT RRGGBB: how much of the screen has that colour, 0 to 1
share() { convert "$1" -fill black +opaque "#$2" -fill white -opaque "#$2" -format '%[fx:mean]' info: 2>/dev/null; }
grab() { import -window root -depth 8 "PNG24:$1" 2>/dev/null; }
alive() { kill -0 "$mpid" 2>/dev/null || fail "the program died${1:+ after $1}"; }
b=""
for _ in $(seq 300); do
  alive "start-up"
  grab "$tmp/s.png" && b=$(box "$tmp/s.png" 000040)
  [ "${b%%+*}" = 1366x140 ] && break
  sleep 0.1
done
[ "${b%%+*}" = 1366x140 ] || fail "no status band of 1366x140 on the screen (found ${b:-nothing})"
wx=$(cut -d+ -f2 <<<"$b") wy=$(cut -d+ -f3 <<<"$b")
[ "$wy" -ge 24 ] || fail "the window's top is at row $wy: no room for a title bar"

# pacing: the window's pixels, until they differ from BEFORE and hold still
look() { import -window root -crop "1366x768+$wx+$wy" -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32; }
wait_shown() {
  local a c
  c=$(look)
  for _ in $(seq 300); do
    a=$c
    c=$(look)
    if [ "$a" = "$c" ] && [ "$c" != "${1:-}" ]; then
      last=$c
      return
    fi
    alive "$2"
  done
  fail "the window did not change after $2"
}
keys() {
  local k
  for k; do
    xdotool key "$k"
    wait_shown "$last" "$k"
  done
}
check() {
  local s=$1 what=$2 a=()
  shift 2
  while [ $# -gt 0 ]; do a+=($(($1 + wx)) $(($2 + wy)) "$3"); shift 3; done
  "$pngpix" "$out/$s" "${a[@]}" || fail "$s: $what"
}

wait_shown "" "start-up"
grab "$out/shot1.png" || fail "cannot take shot1.png"
check shot1.png "the grid at start: cursor (0,0) at (700,500), 4 columns, 6 rows" \
  705 500 ff0000  703 500 ffffff  778 500 ffffff  803 500 000000  703 625 ffffff  703 650 000000
check shot1.png "the band: navy at half alpha over black, the E of Esc" \
  5 5 000040  1360 139 000040  14 13 ffffff  5 140 000000
# the title bar libdecor draws above the window: one colour along its
# bottom row, the caption in light pixels within it
bar=$(convert "$out/shot1.png" -crop "1366x1+$wx+$((wy - 1))" -format %k info:)
[ "$bar" = 1 ] || fail "no title bar above the window: its last row has $bar colours"
lit=$(convert "$out/shot1.png" -crop "1366x24+$wx+$((wy - 24))" -colorspace gray -format '%[fx:maxima]' info:)
awk -v l="$lit" 'BEGIN { exit !(l > 0.7) }' || fail "no caption in the title bar (brightest $lit)"

# keys reach the window that has the keyboard: the compositor gives it to a
# new window, and the protocol's log says when. only where it did not is
# the window clicked into, away from what is checked, once the pointer is in
# (a click weston takes before the pointer's move lands on its panel's
# launcher, and the terminal it starts takes the keyboard)
focused() { grep -q 'wl_keyboard@[0-9]*\.enter(' "$out/stderr"; }
for _ in $(seq 100); do focused && break; alive "start-up"; sleep 0.1; done
if ! focused; then
  xdotool mousemove $((wx + 200)) $((wy + 700))
  for _ in $(seq 100); do grep -q 'wl_pointer@[0-9]*\.enter(' "$out/stderr" && break; sleep 0.1; done
  xdotool click 1
  for _ in $(seq 100); do focused && break; alive "the click"; sleep 0.1; done
  focused || fail "the window never got the keyboard"
fi
keys space Right space
grab "$out/shot2.png" || fail "cannot take shot2.png"
# cursor (1,0): point (c,r) at (675+25c, 500+25r)
check shot2.png "a green segment from (675,500) to (700,500), the cursor over its end" \
  677 500 00ff00  688 500 00ff00  691 500 00ff00  688 503 000000  688 496 000000  705 500 ff0000  678 500 ffffff

# B: GTK's chooser, on Wayland too: its title in the protocol's log, then a
# large light window over the editor, drawn to its end (the compositor puts
# it anywhere, so how much of the screen it covers varies)
xdotool key b
chooser() { grep -q 'set_title("BB_PNG' "$out/stderr"; }
for _ in $(seq 300); do alive "B"; chooser && break; sleep 0.1; done
chooser || fail "no chooser's title in the protocol's log after B"
a=""
for _ in $(seq 300); do
  alive "B"
  grab "$tmp/s.png" && s=$(share "$tmp/s.png" ffffff)
  [ "$s" = "$a" ] && awk -v s="$s" 'BEGIN { exit !(s > 0.1) }' && break
  a=$s
  sleep 0.1
done
grab "$out/shot3.png" || fail "cannot take shot3.png"
s=$(share "$out/shot3.png" ffffff)
awk -v s="$s" 'BEGIN { exit !(s > 0.1) }' || fail "no chooser after B (white share $s)"
# cancelled: it goes, and the drawing is there as before
xdotool key Escape
for _ in $(seq 300); do
  alive "Escape in the chooser"
  [ "$(look)" = "$last" ] && break
  sleep 0.1
done
[ "$(look)" = "$last" ] || fail "the editor does not show its drawing again after the chooser closed"

kill -TERM "$mpid"
for _ in $(seq 50); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$mpid" 2>/dev/null && fail "still running 5 s after SIGTERM"
wait "$mpid"
rc=$?
mpid=""
[ "$rc" -eq 0 ] || fail "exit status $rc after SIGTERM, want 0"
[ -s "$out/stdout" ] && fail "stdout not empty: $(cat "$out/stdout")"
grep '^mirutera' "$out/stderr" && fail "the program complained"
# the editor's window and the chooser, both as the desktop entry's
ids=$(grep -o 'set_app_id([^)]*)' "$out/stderr" | sort -u)
[ "$ids" = 'set_app_id("io.github.mirutera.Mirutera")' ] || fail "app ids: [${ids:-none}]"

# the plain surface turned off by the user: this driver then has none. the
# editor says so in one line that gives a reason, and ends with status 1.
# an empty LC_ALL (which means unset) adds no complaint of the keyboard's
# library about a locale named ""
mv "$out/stderr" "$out/stderr-1"
run SDL_FRAMEBUFFER_ACCELERATION=0 LC_ALL=
for _ in $(seq 100); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$mpid" 2>/dev/null && fail "still running 10 s after start with SDL_FRAMEBUFFER_ACCELERATION=0"
wait "$mpid"
rc=$?
mpid=""
err=$(cat "$out/stderr")
[ "$rc" -eq 1 ] || fail "exit status $rc with SDL_FRAMEBUFFER_ACCELERATION=0, want 1"
[ "$(grep -c '' "$out/stderr")" -eq 1 ] || fail "stderr with SDL_FRAMEBUFFER_ACCELERATION=0: [$err], want one line"
grep -Eq "^mirutera: cannot get the window's surface: [^ ].{10}" <<<"$err" || fail "no reason given: [$err]"
echo "ok: Wayland: title bar, grid, a segment drawn by keys, the chooser, a reason when there is no surface; screenshots in $out"
