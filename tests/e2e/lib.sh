# shared by the end-to-end scripts: a private Xvfb, a window manager or a
# nested weston on it, the program there, keys, screenshots and pixel
# checks. the caller sets bin xclose pngpix out first (and args, the
# program's arguments, if any). by default this starts the display (with
# the window manager MIRUTERA_E2E_WM names, if any) and the editor on it;
# own=1 starts the display only, bare=1 nothing (the caller then uses
# display, startwm, compositor and wlrun itself).
# a missing tool skips the test, unless the run installed every tool
# (./test.sh sets MIRUTERA_NO_SKIP): then it is a fault of the set-up
skip() {
  if [ -n "${MIRUTERA_NO_SKIP:-}" ]; then echo "FAIL: $* (and MIRUTERA_NO_SKIP is set)"; exit 1; fi
  echo "skipped: $*"
  exit 77
}
for t in Xvfb:xvfb xdotool:xdotool; do
  command -v "${t%%:*}" >/dev/null || skip "${t%%:*} is not installed (package ${t#*:})"
done
for t in import:imagemagick xwininfo:x11-utils xprop:x11-utils; do
  command -v "${t%%:*}" >/dev/null || { echo "FAIL: ${t%%:*} is missing (package ${t#*:})"; exit 1; }
done

mkdir -p "$out"
rm -f "$out"/*.png "$out"/stdout "$out"/stderr "$out"/weston.log
tmp=$(mktemp -d)
# the program, a helper of the script's (a tracer, a settings manager), the
# compositor, the window manager, the X server; the FAT folder mounted
mpid="" spid="" wpid="" wmpid="" xpid="" fatdir=""
# MIRUTERA_E2E_WM: a window manager to run on the display (openbox), as
# users have; without one the window sits at (0,0) and keeps the focus
wm=${wm-${MIRUTERA_E2E_WM:-}}
if [ -n "$wm" ]; then command -v "$wm" >/dev/null || skip "$wm is not installed"; fi
# stopall: everything started, the display last
stopall() {
  [ -n "$mpid" ] && kill -KILL "$mpid" 2>/dev/null
  [ -n "$spid" ] && kill "$spid" 2>/dev/null && wait "$spid" 2>/dev/null
  [ -n "$wpid" ] && kill "$wpid" 2>/dev/null && wait "$wpid" 2>/dev/null
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null && wait "$wmpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  mpid="" spid="" wpid="" wmpid="" xpid="" area=""
}
cleanup() {
  stopall
  [ -n "$fatdir" ] && { fusermount3 -u "$fatdir" 2>/dev/null || umount "$fatdir" 2>/dev/null; }
  rm -rf "$tmp"
}
trap cleanup EXIT
# a test stopped from outside still stops what it started and unmounts
trap 'exit 143' TERM
trap 'exit 130' INT
# fail WHY: the screen, the program's output (without the Wayland
# protocol's log) and weston's log kept, status 1
fail() {
  echo "FAIL${case:+ ($case)}: $*"
  [ -n "${DISPLAY:-}" ] && import -window root -depth 8 "PNG24:$out/failed.png" 2>/dev/null
  if [ -s "$out/stderr" ]; then echo "--- program's stderr:"; grep -v '^\[ *[0-9]*\.[0-9]*\]' "$out/stderr"; fi
  if [ -s "$out/stdout" ]; then echo "--- program's stdout:"; cat "$out/stdout"; fi
  [ -s "$tmp/weston.log" ] && cp "$tmp/weston.log" "$out/weston.log"
  echo "(screenshots and output kept in $out)"
  exit 1
}
alive() { kill -0 "$mpid" 2>/dev/null || fail "the program died${1:+ after $1}"; }

# bigger: multiplier 16, then the start grid grown to about 121 x 81: an
# export of some 19520 x 13120 pixels, long enough to be caught mid-write
bigger() {
  keys $(printf 's %.0s' $(seq 15))
  xdotool key --delay 40 $(printf 'Right %.0s' $(seq 118)) $(printf 'Down %.0s' $(seq 79))
  wait_shown "$last" "the moves"
}
# writing DIR: until the program holds a file open in DIR, seen by its
# descriptors: a screenshot of the panel comes late for a write that takes
# a fraction of a second
writing() {
  local n
  for n in $(seq 3000); do
    find "/proc/$mpid/fd" -lname "$1/*" 2>/dev/null | grep -q . && return
    alive "the export began"
    [ -z "$(find "$1" -maxdepth 1 -name '*.png')" ] || fail "the export ended before it was seen writing"
    sleep 0.005
  done
  fail "no file opened in the folder"
}

# fatmount DIR: a FAT file system through FUSE on DIR (an image made by
# mkfs.vfat, fusefat on it: no unnamed files, links or RENAME_NOREPLACE),
# unmounted at the end; 1 where FUSE cannot be had here. a missing
# fusefat is a fault of the set-up under MIRUTERA_NO_SKIP
fatmount() {
  if [ -w /dev/fuse ] && command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null &&
    mkfs.vfat -C "$tmp/fat.img" 65536 >/dev/null 2>&1 && fusefat -o rw+ "$tmp/fat.img" "$1" >/dev/null 2>&1; then
    fatdir=$1
    return 0
  fi
  [ -n "${MIRUTERA_NO_SKIP:-}" ] && ! command -v fusefat >/dev/null && fail "fusefat is not installed (and MIRUTERA_NO_SKIP is set)"
  return 1
}

# display SIZE [XVFB OPTION...]: a fresh private Xvfb (xvfb.sh), answering
# clients; DISPLAY names it
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
display() {
  xvfb "$@" || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
  export DISPLAY=":$(head -n1 "$tmp/dpy")"
  # a client gets an answer before anything is started on the display
  for _ in $(seq 100); do
    xprop -root >/dev/null 2>&1 && return
    sleep 0.1
  done
  fail "Xvfb on $DISPLAY does not answer"
}
unset WAYLAND_DISPLAY
# startwm: the window manager $wm on the display, once it says it is up
startwm() {
  "$wm" >"$tmp/wm.log" 2>&1 &
  wmpid=$!
  # a loaded machine may take its time; a window manager that died says why
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return
    kill -0 "$wmpid" 2>/dev/null || { cat "$tmp/wm.log"; fail "$wm ended before it was up"; }
    sleep 0.1
  done
  cat "$tmp/wm.log"
  fail "$wm did not start in 30 s"
}

# no audio device: the program carries on and says nothing of it. a home of
# its own keeps the folder dialog away from the user's settings; the
# scripts read its English lines on stderr, so no installed catalogue of its
# messages is found (TEXTDOMAINDIR); runenv (the caller's) adds to the
# environment, and pin (a command such as taskset) goes before the program
mkdir -p "$tmp/home/Pictures"
launch() {
  env -u SDL_VIDEODRIVER -u GTK_USE_PORTAL -u GDK_SCALE SDL_AUDIODRIVER=nosuch HOME="$tmp/home" TEXTDOMAINDIR="$tmp/none" \
    XDG_CONFIG_HOME="$tmp/home/.config" XDG_STATE_HOME="$tmp/home/.local/state" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 ${runenv[@]+"${runenv[@]}"} \
    ${pin:-} "$bin" ${args[@]+"${args[@]}"} >"$out/stdout" 2>"$out/stderr" &
  mpid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$mpid" 2>/dev/null | head -n1)
  [ -n "$wid" ] || fail "no visible window for pid $mpid"
  kill -0 "$mpid" 2>/dev/null || fail "the program died after opening its window"
  last=""
  wait_shown
}

# a Wayland session inside the display. compositor [WxH [SCALE]]: a new
# weston (1500x900 at scale 1 unless given) on its X11 backend, a socket of
# its own ($sock) in its own runtime folder; no idle fade, so that a slow run
# does not find the screen dimmed. panel=none (the caller's) starts it
# without its panel, whose launcher takes a click aimed at a new window
k=0
compositor() {
  local size=${1:-1500x900}
  k=$((k + 1))
  sock=mirutera-e2e-$$-$k
  mkdir -p "$tmp/run"
  chmod 700 "$tmp/run"
  printf '[shell]\npanel-position=%s\n' "${panel:-top}" >"$tmp/weston.ini"
  XDG_RUNTIME_DIR=$tmp/run weston --config="$tmp/weston.ini" --backend=x11-backend.so --socket="$sock" \
    --width="${size%x*}" --height="${size#*x}" --scale="${2:-1}" --idle-time=0 >"$tmp/weston.log" 2>&1 &
  wpid=$!
  for _ in $(seq 300); do
    [ -S "$tmp/run/$sock" ] && return
    kill -0 "$wpid" 2>/dev/null || { cat "$tmp/weston.log"; fail "weston ended before it was up"; }
    sleep 0.1
  done
  fail "weston made no socket in 30 s"
}
# wlrun [VAR=VALUE...]: the editor as a client of the compositor, with no X
# display of its own, in the background (pin before it, as for launch)
wlrun() {
  env -u DISPLAY -u GDK_BACKEND -u GTK_USE_PORTAL -u SDL_FRAMEBUFFER_ACCELERATION XDG_RUNTIME_DIR="$tmp/run" \
    WAYLAND_DISPLAY="$sock" SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=dummy HOME="$tmp/home" TEXTDOMAINDIR="$tmp/none" \
    XDG_CONFIG_HOME="$tmp/home/.config" XDG_STATE_HOME="$tmp/home/.local/state" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
    "$@" ${pin:-} "$bin" >"$out/stdout" 2>"$out/stderr" &
  mpid=$!
}
# the compositor puts the window anywhere: its status band, navy over
# black, is found by its colour. box SHOT RRGGBB: the bounding box of that
# colour, as WxH+X+Y
box() { convert "$1" -fill black +opaque "#$2" -format %@ info: 2>/dev/null; }
grab() { import -window root -depth 8 "PNG24:$1" 2>/dev/null; }
# band: until the band of 1366x140 is on the screen; (wx, wy) its corner,
# and the looks then take the window's 1366x768 there
band() {
  local b=""
  for _ in $(seq 300); do
    alive "start-up"
    grab "$tmp/s.png" && b=$(box "$tmp/s.png" 000040)
    [ "${b%%+*}" = 1366x140 ] && break
    sleep 0.1
  done
  [ "${b%%+*}" = 1366x140 ] || fail "no status band of 1366x140 on the screen (found ${b:-nothing})"
  wx=$(cut -d+ -f2 <<<"$b") wy=$(cut -d+ -f3 <<<"$b")
  area=1366x768+$wx+$wy
}
# wlfocus X Y: keys reach the window that has the keyboard. the compositor
# gives it to a new window, and the protocol's log (WAYLAND_DEBUG=client)
# says when; only where it did not is the window clicked into at (X, Y),
# away from what is checked, once the pointer is in (a click weston takes
# before the pointer's move lands on its panel's launcher, and the terminal
# it starts takes the keyboard)
entered() { grep -c 'wl_keyboard@[0-9]*\.enter(' "$out/stderr"; }
wlfocus() {
  for _ in $(seq 100); do [ "$(entered)" -gt 0 ] && return; alive "start-up"; sleep 0.1; done
  xdotool mousemove "$1" "$2"
  for _ in $(seq 100); do grep -q 'wl_pointer@[0-9]*\.enter(' "$out/stderr" && break; sleep 0.1; done
  xdotool click 1
  for _ in $(seq 100); do [ "$(entered)" -gt 0 ] && return; alive "the click"; sleep 0.1; done
  fail "the window never got the keyboard"
}


# pacing: every key waits until the window shows what it did, however slow
# the machine is. look [WINDOW]: a digest of the window's pixels: the
# editor's, or where the screen's rect area (WxH+X+Y) is set, that rect;
# WINDOW root is the whole screen
look() {
  if [ -z "${1:-}" ] && [ -n "${area:-}" ]; then
    import -window root -crop "$area" -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32
  else
    import -window "${1:-$wid}" -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32
  fi
}
# wait_shown [BEFORE WHAT [WINDOW]]: until the window (the editor's unless
# given) differs from BEFORE and holds still for two looks; $last is then
# what it shows
wait_shown() {
  local a b i
  b=$(look "${3:-}")
  for i in $(seq 300); do
    a=$b
    b=$(look "${3:-}")
    if [ -n "$b" ] && [ "$a" = "$b" ] && [ "$b" != "${1:-}" ]; then
      last=$b
      return
    fi
    kill -0 "$mpid" 2>/dev/null || fail "the program died${2:+ after $2}"
  done
  fail "the window did not change${2:+ after $2}"
}
# keys K...: one press at a time, each seen on the window before the next
keys() {
  local k
  for k; do
    xdotool key "$k"
    wait_shown "$last" "$k"
  done
}
# left shift held around the space: the window changes, or stdout does
# (the caller waits for that)
shiftspace() {
  xdotool keydown Shift_L key space keyup Shift_L
}
shot() {
  kill -0 "$mpid" 2>/dev/null || fail "the program died before $1"
  import -window root -depth 8 "PNG24:$out/$1" || fail "cannot take $1"
}
# check SHOT WHAT [X Y RRGGBB]...: colours at window coordinates
check() {
  local s=$1 what=$2 a=()
  shift 2
  while [ $# -gt 0 ]; do a+=($(($1 + wx)) $(($2 + wy)) "$3"); shift 3; done
  "$pngpix" "$out/$s" "${a[@]}" || fail "$s: $what"
}
stdout_is() {
  local want=$1 got
  for _ in $(seq 100); do
    got=$(cat "$out/stdout")
    [ "$got" = "$want" ] && return
    sleep 0.1
  done
  fail "$2: stdout is [$(printf %s "$got" | tr '\n' ' ')], want [$(printf %s "$want" | tr '\n' ' ')]"
}

# ended WHAT SECONDS: the program ends within SECONDS after WHAT, status 0
ended() {
  local rc
  for _ in $(seq $(($2 * 10))); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$mpid" 2>/dev/null && fail "still running $2 s after $1"
  wait "$mpid"
  rc=$?
  mpid=""
  [ "$rc" -eq 0 ] || fail "exit status $rc after $1, want 0"
}
# close as a window manager would: status 0, soon
close_ok() {
  "$xclose" "$wid" || fail "xclose failed"
  ended "the close request" 5
}

# dialog TITLE-PART: focus the chooser (nothing does without a window manager)
# found by process and title: xdotool's --name does not match this title
find_dialog() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$mpid" 2>/dev/null); do
    xdotool getwindowname "$w" 2>/dev/null | grep -qF -- "$1" && { echo "$w"; return; }
  done
}
dialog() {
  local d=""
  for _ in $(seq 50); do
    d=$(find_dialog "$1")
    [ -n "$d" ] && break
    sleep 0.2
  done
  [ -n "$d" ] || fail "no dialog titled like '$1'"
  dlg=$d
  wait_shown "" "the dialog appeared" "$dlg"
  xdotool windowfocus --sync "$dlg"
}
# choose FOLDER: type the folder into the location bar and accept; each
# step waits for the dialog to show it
choose() {
  local l
  l=$(look "$dlg")
  xdotool key ctrl+l
  wait_shown "$l" "ctrl+l in the dialog" "$dlg"
  l=$last
  xdotool type --delay 20 "$1"
  wait_shown "$l" "typing the folder" "$dlg"
  xdotool key Return
}
# gone TITLE-PART: until the dialog has closed; the editor has the keys again
gone() {
  for _ in $(seq 100); do
    if [ -z "$(find_dialog "$1")" ]; then
      # with no window manager nobody hands the focus back
      xdotool windowfocus --sync "$wid"
      last=$(look)
      return
    fi
    sleep 0.1
  done
  local d
  d=$(find_dialog "$1")
  { xwininfo -id "$d"; xwininfo -root -children; xdotool getwindowfocus; } >"$out/windows.txt" 2>&1
  fail "dialog '$1' still shown"
}

# where the window is, its size and title
placed() {
  info=$(xwininfo -id "$wid")
  wx=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  wy=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  ww=$(sed -n 's/.*Width: *//p' <<<"$info")
  wh=$(sed -n 's/.*Height: *//p' <<<"$info")
  [ "$ww x $wh" = "1366 x 768" ] || fail "window is ${ww}x${wh}, want 1366x768"
  title=$(LC_ALL=C.UTF-8 xprop -id "$wid" -notype _NET_WM_NAME)
  [ "$title" = '_NET_WM_NAME = "ミルテラ"' ] || fail "caption: $title"
}

# the display, with the room a window manager's title bar needs: on a screen
# of the window's own size the window would be shrunk to fit; then the
# editor, unless the script starts a program of its own (own=1)
if [ -z "${bare:-}" ]; then
  if [ -n "$wm" ]; then display 1600x900x24; else display 1366x768x24; fi
  [ -n "$wm" ] && startwm
  if [ -z "${own:-}" ]; then
    launch
    placed
  fi
fi
