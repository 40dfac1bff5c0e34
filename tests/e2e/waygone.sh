#!/usr/bin/env bash
# the Wayland compositor killed with the chooser up (GTK's loop meets it),
# and while a large export is being written: the
# editor on SDL's Wayland driver in weston (nested in a private Xvfb), the
# chooser answered with keys, the export into FAT through FUSE where it can
# be mounted (there the file has a temporary name), weston killed once the
# file is open. each time the program ends with status 1 and one line of its
# own, and nothing is left in the folder.
# usage: waygone.sh MIRUTERA PNGPIX OUTDIR   (exit 77: skipped)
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
xpid="" wpid="" mpid="" fat=""
dest="$tmp/out"
mkdir -p "$dest"
cleanup() {
  [ -n "$mpid" ] && kill -KILL "$mpid" 2>/dev/null
  [ -n "$wpid" ] && kill "$wpid" 2>/dev/null && wait "$wpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  [ -n "$fat" ] && { fusermount3 -u "$dest" 2>/dev/null || umount "$dest" 2>/dev/null; }
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && import -window root -depth 8 "PNG24:$out/failed.png" 2>/dev/null
  if [ -s "$out/stderr" ]; then echo "--- program's own lines on stderr:"; grep '^mirutera' "$out/stderr"; fi
  [ -s "$tmp/weston.log" ] && cp "$tmp/weston.log" "$out/weston.log"
  echo "(screenshots, output and weston's log kept in $out)"
  exit 1
}
if [ -w /dev/fuse ] && command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null &&
  mkfs.vfat -C "$tmp/fat.img" 65536 >/dev/null 2>&1 && fusefat -o rw+ "$tmp/fat.img" "$dest" >/dev/null 2>&1; then
  fat=1
elif [ -n "${MIRUTERA_NO_SKIP:-}" ] && ! command -v fusefat >/dev/null; then
  fail "fusefat is not installed (and MIRUTERA_NO_SKIP is set)"
fi
everything() { find "$dest" -mindepth 1 -printf '%f '; }
# a test stopped from outside still unmounts what it mounted
trap 'exit 143' TERM
trap 'exit 130' INT

. "$(dirname "$0")/xvfb.sh"
xvfb 1600x1000x24 || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$tmp/dpy")"
mkdir -m 700 "$tmp/run"
printf '[shell]\npanel-position=none\n' >"$tmp/weston.ini"
mkdir -p "$tmp/home/Pictures"
pin="taskset -c 0" # on one core the large export runs long enough to catch
command -v taskset >/dev/null || pin=""

# compositor: a new weston, on a socket of its own
k=0
compositor() {
  k=$((k + 1))
  sock=mirutera-e2e-$$-$k
  XDG_RUNTIME_DIR=$tmp/run weston --config="$tmp/weston.ini" --backend=x11-backend.so --socket="$sock" \
    --width=1500 --height=900 --idle-time=0 >"$tmp/weston.log" 2>&1 &
  wpid=$!
  for _ in $(seq 300); do
    [ -S "$tmp/run/$sock" ] && break
    kill -0 "$wpid" 2>/dev/null || { cat "$tmp/weston.log"; fail "weston ended before it was up"; }
    sleep 0.1
  done
  [ -S "$tmp/run/$sock" ] || fail "weston made no socket in 30 s"
}

box() { convert "$1" -fill black +opaque "#$2" -format %@ info: 2>/dev/null; }
grab() { import -window root -depth 8 "PNG24:$1" 2>/dev/null; }
alive() { kill -0 "$mpid" 2>/dev/null || fail "the program died${1:+ after $1}"; }
look() { import -window root -crop "1366x768+$wx+$wy" -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32; }
# the whole screen, for the chooser wherever it is
lookall() { import -window root -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32; }
wait_shown() {
  local a c
  c=$(${3:-look})
  for _ in $(seq 300); do
    a=$c
    c=$(${3:-look})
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
entered() { grep -c 'wl_keyboard@[0-9]*\.enter(' "$out/stderr"; }

# editor: the program as a client of the compositor, its window found by
# the band's colour, with the keyboard
editor() {
  env -u DISPLAY -u GDK_BACKEND -u GTK_USE_PORTAL -u SDL_FRAMEBUFFER_ACCELERATION XDG_RUNTIME_DIR="$tmp/run" \
    WAYLAND_DISPLAY="$sock" SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=dummy HOME="$tmp/home" \
    XDG_CONFIG_HOME="$tmp/home/.config" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 WAYLAND_DEBUG=client \
    $pin "$bin" >"$out/stdout" 2>"$out/stderr" &
  mpid=$!
  local b=""
  for _ in $(seq 300); do
    alive "start-up"
    grab "$tmp/s.png" && b=$(box "$tmp/s.png" 000040)
    [ "${b%%+*}" = 1366x140 ] && break
    sleep 0.1
  done
  [ "${b%%+*}" = 1366x140 ] || fail "no status band of 1366x140 on the screen (found ${b:-nothing})"
  wx=$(cut -d+ -f2 <<<"$b") wy=$(cut -d+ -f3 <<<"$b")
  for _ in $(seq 100); do [ "$(entered)" -gt 0 ] && break; alive "start-up"; sleep 0.1; done
  if [ "$(entered)" -eq 0 ]; then
    xdotool mousemove $((wx + 200)) $((wy + 700))
    for _ in $(seq 100); do grep -q 'wl_pointer@[0-9]*\.enter(' "$out/stderr" && break; sleep 0.1; done
    xdotool click 1
    for _ in $(seq 100); do [ "$(entered)" -gt 0 ] && break; alive "the click"; sleep 0.1; done
    [ "$(entered)" -gt 0 ] || fail "the window never got the keyboard"
  fi
  last=""
  wait_shown "" "start-up"
}

# chooser: B; the chooser known by its title in the protocol's log, up and
# with the keyboard (a further enter in the log)
chooser() {
  local n
  n=$(entered)
  xdotool key b
  for _ in $(seq 300); do alive "B"; grep -q 'set_title("BB_PNG' "$out/stderr" && break; sleep 0.1; done
  grep -q 'set_title("BB_PNG' "$out/stderr" || fail "no chooser's title in the protocol's log after B"
  for _ in $(seq 300); do [ "$(entered)" -gt "$n" ] && break; sleep 0.1; done
  wait_shown "" "the chooser appeared" lookall
}

# ended WHAT TAIL: weston killed; the program ends within 10 s, status 1, its
# one line ending in TAIL, nothing in the folder
ended() {
  kill -KILL "$wpid"
  wait "$wpid" 2>/dev/null
  wpid=""
  for _ in $(seq 100); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$mpid" 2>/dev/null && fail "still running 10 s after weston was killed ($1)"
  wait "$mpid"
  local rc=$?
  mpid=""
  [ "$rc" -eq 1 ] || fail "exit status $rc after weston was killed ($1), want 1"
  local said
  said=$(grep '^mirutera' "$out/stderr")
  [ "$said" = "mirutera: the display is gone (the Wayland compositor closed the connection)$2" ] ||
    fail "the program's lines ($1): [$said]"
  [ -z "$(everything)" ] || fail "left in the folder ($1): $(everything)"
}

compositor
editor
chooser
ended "the chooser up" ""

compositor
editor
# multiplier 16, a grid of about 121 x 81: some 19520 x 13120 pixels
keys space Right space $(printf 's %.0s' $(seq 15))
xdotool key --delay 40 $(printf 'Right %.0s' $(seq 118)) $(printf 'Down %.0s' $(seq 79))
wait_shown "$last" "the moves"
chooser
xdotool key ctrl+l
wait_shown "$last" "ctrl+l in the chooser" lookall
xdotool type --delay 20 "$dest/"
wait_shown "$last" "typing the folder" lookall
xdotool key Return
for n in $(seq 3000); do
  find "/proc/$mpid/fd" -lname "$dest/*" 2>/dev/null | grep -q . && break
  alive "Return in the chooser"
  [ -z "$(find "$dest" -name '*.png')" ] || fail "the export ended before it was seen writing"
  sleep 0.005
done
find "/proc/$mpid/fd" -lname "$dest/*" 2>/dev/null | grep -q . || fail "no file opened in the folder"
[ -z "$fat" ] || everything | grep -q '\.part' || fail "no temporary on FAT: $(everything)"
ended "writing" "; the export being written is removed"
echo "ok: weston killed with the chooser up and mid-export: status 1, one line, nothing left${fat:+ (on FAT)}"
