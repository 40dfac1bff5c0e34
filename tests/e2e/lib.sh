# shared by the end-to-end scripts: a private Xvfb, the program on it, keys,
# screenshots and pixel checks. the caller sets bin xclose pngpix out first
# (and args, the program's arguments, if any).
# a missing tool skips the test, unless the run installed every tool
# (./test.sh sets MIRUTERA_NO_SKIP): then it is a fault of the set-up
skip() {
  if [ -n "${MIRUTERA_NO_SKIP:-}" ]; then echo "FAIL: $* (and MIRUTERA_NO_SKIP is set)"; exit 1; fi
  echo "skipped: $*"
  exit 77
}
for t in Xvfb xdotool; do
  command -v "$t" >/dev/null || skip "$t is not installed"
done
for t in import:imagemagick xwininfo:x11-utils xprop:x11-utils; do
  command -v "${t%%:*}" >/dev/null || { echo "FAIL: ${t%%:*} is missing (package ${t#*:})"; exit 1; }
done

mkdir -p "$out"
rm -f "$out"/shot*.png "$out"/stdout "$out"/stderr
tmp=$(mktemp -d)
xpid="" mpid="" wmpid=""
# MIRUTERA_E2E_WM: a window manager to run on the display (openbox), as
# users have; without one the window sits at (0,0) and keeps the focus
wm=${MIRUTERA_E2E_WM:-}
if [ -n "$wm" ]; then command -v "$wm" >/dev/null || skip "$wm is not installed"; fi
cleanup() {
  [ -n "$mpid" ] && kill -KILL "$mpid" 2>/dev/null
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && import -window root -depth 8 "PNG24:$out/failed.png" 2>/dev/null
  if [ -s "$out/stderr" ]; then echo "--- program's stderr:"; cat "$out/stderr"; fi
  if [ -s "$out/stdout" ]; then echo "--- program's stdout:"; cat "$out/stdout"; fi
  echo "(screenshots and output kept in $out)"
  exit 1
}

# a display of our own
. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
# with a window manager the screen has room for the title bar too: on a
# screen of the window's own size the window would be shrunk to fit
if [ -n "$wm" ]; then xvfb 1600x900x24; else xvfb 1366x768x24; fi || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$tmp/dpy")"
unset WAYLAND_DISPLAY
# a client gets an answer before anything is started on the display
for _ in $(seq 100); do
  xprop -root >/dev/null 2>&1 && break
  sleep 0.1
done
xprop -root >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer"
if [ -n "$wm" ]; then
  "$wm" >"$tmp/wm.log" 2>&1 &
  wmpid=$!
  # a loaded machine may take its time; a window manager that died says why
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wmpid" 2>/dev/null || { cat "$tmp/wm.log"; fail "$wm ended before it was up"; }
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || { cat "$tmp/wm.log"; fail "$wm did not start in 30 s"; }
fi

# no audio device: the program carries on and says nothing of it. a home of
# its own keeps the folder dialog away from the user's settings; the
# scripts read its English lines on stderr, so no installed catalogue of its
# messages is found (TEXTDOMAINDIR); runenv (the caller's) adds to the
# environment, and pin (a command such as taskset) goes before the program
mkdir -p "$tmp/home/Pictures"
launch() {
  env -u SDL_VIDEODRIVER -u GTK_USE_PORTAL SDL_AUDIODRIVER=nosuch HOME="$tmp/home" TEXTDOMAINDIR="$tmp/none" \
    XDG_CONFIG_HOME="$tmp/home/.config" XDG_STATE_HOME="$tmp/home/.local/state" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 ${runenv[@]+"${runenv[@]}"} \
    ${pin:-} "$bin" ${args[@]+"${args[@]}"} >"$out/stdout" 2>"$out/stderr" &
  mpid=$!
  wid=$(timeout 10 xdotool search --sync --onlyvisible --pid "$mpid" 2>/dev/null | head -n1)
  [ -n "$wid" ] || fail "no visible window for pid $mpid"
  kill -0 "$mpid" 2>/dev/null || fail "the program died after opening its window"
  last=""
  wait_shown
}


# pacing: every key waits until the window shows what it did, however slow
# the machine is. look: a digest of the window's pixels
look() { import -window "${1:-$wid}" -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32; }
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

# the editor, unless the script starts a program of its own (own=1)
if [ -z "${own:-}" ]; then
  launch
  placed
fi
