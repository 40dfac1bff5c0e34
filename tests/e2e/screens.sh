#!/usr/bin/env bash
# the window on screens of every kind: a desktop at 200 % shows each pixel of
# the picture as an exact 2x2 block; a screen whose work area cannot hold the
# window shows the whole picture shrunk to fit, its frame on the screen. the
# same keys give the same picture either way: each case is set beside a
# reference run at scale 1 on a 1366x768 Xvfb, pixel for pixel through the
# nearest-neighbour map (pngzoom).
# usage: screens.sh CASE MIRUTERA XCLOSE PNGPIX PNGZOOM OUTDIR   (exit 77: skipped)
#   x11-2x      Xvfb 3000x1800 at 192 dpi, GDK_SCALE=2
#   x11-xft     the same with Xft.dpi: 192 in the X resources instead
#   x11-xset    the same with a settings manager's Gdk/WindowScalingFactor 2
#   x11-2x-ob   the same as x11-2x under openbox
#   x11-dpi     Xvfb 3000x1800 at 192 dpi and nothing else: the screen's
#               physical size is no desktop scale (GTK ignores it too): 1x
#   x11-1024    Xvfb 1024x600, no window manager
#   x11-768-ob  Xvfb 1366x768 under openbox (the title bar does not fit)
#   x11-laptop  Xvfb 2560x1600 at 192 dpi, GDK_SCALE=2, openbox: 1280x800 logical
#   wl-2x       weston --scale=2, 1500x900 logical
#   wl-3x       weston --scale=3, 1400x850 logical
#   wl-laptop   weston --scale=2, 1280x800 logical
#   wl-768      weston 1366x768 at scale 1 (the title bar does not fit)
set -u
case=$1 bin=$2 xclose=$3 pngpix=$4 pngzoom=$5 out=$6
# what each case runs on: the screen, its dpi, a window manager, the
# desktop's scale, and weston's output (logical size and scale) if any
wm="" gdk="" xft="" xset="" wsize="" wscale=1 dpi=96
case $case in
x11-2x) screen=3000x1800 dpi=192 gdk=2 ;;
x11-xft) screen=3000x1800 dpi=192 xft=192 ;;
x11-xset) screen=3000x1800 dpi=192 xset=2 ;;
x11-2x-ob) screen=3000x1800 dpi=192 gdk=2 wm=openbox ;;
x11-dpi) screen=3000x1800 dpi=192 ;;
x11-1024) screen=1024x600 ;;
x11-768-ob) screen=1366x768 wm=openbox ;;
x11-laptop) screen=2560x1600 dpi=192 gdk=2 wm=openbox ;;
wl-2x) screen=3000x1800 wsize=1500x900 wscale=2 ;;
wl-3x) screen=4200x2550 wsize=1400x850 wscale=3 ;;
wl-laptop) screen=2560x1600 wsize=1280x800 wscale=2 ;;
wl-768) screen=1366x768 wsize=1366x768 ;;
*) echo "usage: screens.sh CASE MIRUTERA XCLOSE PNGPIX PNGZOOM OUTDIR"; exit 2 ;;
esac
bare=1
. "$(dirname "$0")/lib.sh"
[ -z "$wsize" ] || command -v weston >/dev/null || skip "weston is not installed (package weston)"
runenv=() # what launch adds to the editor's environment

# the keys of both runs, each seen on the window before the next: a point,
# a segment to the right, a thicker line, the cursor down
KEYS="space Right space w Down"

# --- the reference: scale 1 on a screen of the window's size, no manager ---
display 1366x768x24 -dpi 96
launch
area=1366x768+0+0
wait_shown "" "start-up"
shot ref0.png
keys $KEYS
shot ref1.png
"$xclose" "$wid" >/dev/null 2>&1
for _ in $(seq 50); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
stopall
"$pngpix" "$out/ref0.png" 705 500 ff0000 703 500 ffffff 5 5 000040 >/dev/null || fail "the reference run does not show the start picture"

# --- the case ---
display "${screen}x24" -dpi "$dpi"
sw=${screen%x*} sh=${screen#*x}
if [ -n "$xft" ]; then # as a desktop's settings write it, before any client connects
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$xft")"
fi
if [ -n "$xset" ]; then # a settings manager, as GNOME's or Xfce's, with the window scale
  "$(dirname "$xclose")/xsettings" Gdk/WindowScalingFactor "$xset" >"$tmp/xset.out" 2>&1 &
  spid=$!
  for _ in $(seq 100); do grep -q ready "$tmp/xset.out" && break; sleep 0.1; done
  grep -q ready "$tmp/xset.out" || fail "the settings manager did not start: $(cat "$tmp/xset.out")"
fi
[ -n "$wm" ] && startwm

# fitted W H AW AH: the largest W x H shape in AW x AH, as "FW FH"
fitted() {
  awk -v w="$1" -v h="$2" -v aw="$3" -v ah="$4" 'BEGIN {
    if (aw * h <= ah * w) { fw = aw; fh = int((2 * aw * h + w) / (2 * w)) }
    else { fh = ah; fw = int((2 * ah * w + h) / (2 * h)) }
    print fw, fh }'
}

if [ -z "$wsize" ]; then
  [ -n "$gdk" ] && runenv=(GDK_SCALE="$gdk")
  launch
  scale=${gdk:-${xset:-$((${xft:-96} / 96))}}
  # where the window is once the manager has placed it: still for two looks
  geo=""
  for _ in $(seq 100); do
    info=$(xwininfo -id "$wid")
    g=$(sed -n 's/.*Absolute upper-left X: *//p; s/.*Absolute upper-left Y: *//p; s/.*Width: *//p; s/.*Height: *//p' <<<"$info" | tr '\n' ' ')
    [ "$g" = "$geo" ] && break
    geo=$g
    sleep 0.1
  done
  read -r wx wy ww wh <<<"$geo"
  left=0 right=0 top=0 bottom=0
  if [ -n "$wm" ]; then
    ext=$(xprop -id "$wid" -notype _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ',')
    [ -n "$ext" ] || fail "the window manager gave the window no frame"
    read -r left right top bottom <<<"$ext"
  fi
  echo "window ${ww}x${wh} at ($wx,$wy), frame $left $right $top $bottom, on a ${screen} screen at scale $scale"
  [ $((wx - left)) -ge 0 ] && [ $((wy - top)) -ge 0 ] || fail "the frame's corner is off the screen"
  [ $((wx + ww + right)) -le "$sw" ] && [ $((wy + wh + bottom)) -le "$sh" ] ||
    fail "the frame runs past the screen's edge"
  aw=$((sw - left - right)) ah=$((sh - top - bottom))
  if [ $((1366 * scale)) -le "$aw" ] && [ $((768 * scale)) -le "$ah" ]; then
    [ "$ww x $wh" = "$((1366 * scale)) x $((768 * scale))" ] || fail "window is ${ww}x${wh}, want the picture at scale $scale"
    px=$wx py=$wy pw=$ww ph=$wh
  else
    # too small: the largest picture the work area holds, and the window
    # fills the work area one way
    read -r fw fh <<<"$(fitted 1366 768 "$aw" "$ah")"
    [ "$ww x $wh" = "$fw x $fh" ] || fail "window is ${ww}x${wh}, want ${fw}x${fh}: the largest that fits"
    px=$wx py=$wy pw=$ww ph=$wh
  fi
  # the keys go to the editor (no manager gives it the focus)
  [ -z "$wm" ] && xdotool windowfocus --sync "$wid"
  lw=$pw lh=$ph
else
  panel=none
  compositor "$wsize" "$wscale"
  wlrun WAYLAND_DEBUG=client
  # weston's output is the top-left of the Xvfb; the picture is found by
  # its band, navy over black, as wide as the picture
  ow=$((${wsize%x*} * wscale)) oh=$((${wsize#*x} * wscale))
  b=""
  for _ in $(seq 300); do
    alive "start-up"
    grab "$tmp/s.png" && b=$(box "$tmp/s.png" 000040)
    case $b in [1-9]*x[1-9]*) [ "$b" = "${prev:-}" ] && break ;; esac
    prev=$b
    sleep 0.1
  done
  case $b in [1-9]*x[1-9]*) ;; *) fail "no status band on the screen" ;; esac
  bw=${b%%x*} px=$(cut -d+ -f2 <<<"$b") py=$(cut -d+ -f3 <<<"$b")
  lw=$((bw / wscale))
  [ $((lw * wscale)) -eq "$bw" ] || fail "the band is $bw pixels wide: not whole blocks of $wscale"
  echo "band $b on weston's ${ow}x${oh} output at scale $wscale"
  if [ "$lw" -eq 1366 ]; then
    lh=768
  else
    read -r _ lh <<<"$(fitted 1366 768 "$lw" 100000)"
  fi
  pw=$bw ph=$((lh * wscale))
  [ "$px" -ge 0 ] && [ $((px + pw)) -le "$ow" ] || fail "the picture runs past the output's side"
  # where the title bar goes is the compositor's choice: weston 10 without
  # its panel puts a window's surface, not its frame, at a random place in
  # the output, so the bar may overlap the top edge at any scale
  [ $((py + ph)) -le "$oh" ] || fail "the picture runs past the output's bottom (rows $py to $((py + ph)) of $oh)"
  # keys reach the window that has the keyboard; where the compositor did
  # not give it at once, a click inside once the pointer is there
  wlfocus $((px + pw / 2)) $((py + ph - 10))
  # weston draws the pointer into its output: away from the picture
  xdotool mousemove $((ow - 1)) $((oh - 1))
fi

area=${pw}x${ph}+${px}+${py}
last=""
wait_shown "" "start-up"
shot shot0.png
# the picture, exactly: at scale k every k x k block the reference's pixel;
# shrunk, the reference through the nearest map (on Wayland in logical
# pixels, each then a block of the output's scale). a height found from
# the width may be one off the program's, which rounded the other way
same() {
  local s=$1 r=$2 h
  for h in "$lh" $((lh - 1)) $((lh + 1)); do
    "$pngzoom" "$out/$s" "$px" "$py" "$pw" $((h * ${wscale})) "$out/$r" 0 0 "$lw" "$h" >"$tmp/zoom.txt" && return
  done
  cat "$tmp/zoom.txt"
  fail "$s is not $r scaled to ${pw}x${ph}"
}
same shot0.png ref0.png
keys $KEYS
shot shot1.png
same shot1.png ref1.png
# on X11, B opens the chooser over the scaled window and Escape closes it:
# the window shows the same picture again, drawn while the dialog was up
# and after
if [ -z "$wsize" ]; then
  xdotool key b
  dlg=""
  for _ in $(seq 300); do
    alive "B"
    for w in $(xdotool search --onlyvisible --pid "$mpid" 2>/dev/null); do [ "$w" != "$wid" ] && dlg=$w; done
    [ -n "$dlg" ] && break
    sleep 0.1
  done
  [ -n "$dlg" ] || fail "no chooser after B"
  area=$(xwininfo -id "$dlg" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width/ {w=$NF} /Height/ {h=$NF} END {print w "x" h "+" x "+" y}')
  echo "chooser $area"
  wait_shown "" "the chooser appeared"
  xdotool windowfocus --sync "$dlg" key Escape
  for _ in $(seq 100); do
    alive "Escape in the chooser"
    shot shot2.png
    if [ -z "$(xdotool search --onlyvisible --pid "$mpid" 2>/dev/null | grep -v "^$wid\$")" ] &&
      "$pngzoom" "$out/shot2.png" "$px" "$py" "$pw" "$ph" "$out/ref1.png" >/dev/null; then
      break
    fi
    sleep 0.2
  done
  same shot2.png ref1.png
fi
grep -v '^\[\|^ \|wl_\|xdg_\|zxdg\|wp_\|zwp' "$out/stderr" | grep -q '^mirutera' && fail "the program complained"
# closed as a window manager would (on Wayland by SIGTERM): status 0
if [ -z "$wsize" ]; then "$xclose" "$wid" || fail "xclose failed"; else kill -TERM "$mpid"; fi
for _ in $(seq 100); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$mpid" 2>/dev/null && fail "still running 10 s after the close request"
wait "$mpid"
rc=$?
mpid=""
[ "$rc" -eq 0 ] || fail "exit status $rc after the close request, want 0"
echo "ok ($case): the picture ${pw}x${ph} at ($px,$py), exact, the same after the keys; screenshots in $out"
