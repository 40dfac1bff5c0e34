#!/usr/bin/env bash
# resized from outside, as a tiling window manager or xdotool would: the
# window keeps showing the drawing, and each key's effect shows at once.
# usage: resize.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
. "$(dirname "$0")/lib.sh"

# shows NAME WHAT [X Y RRGGBB]...: screenshots until they show these colours
shows() {
  local s=$1 what=$2 a=()
  shift 2
  while [ $# -gt 0 ]; do a+=($(($1 + wx)) $(($2 + wy)) "$3"); shift 3; done
  for _ in $(seq 100); do
    kill -0 "$mpid" 2>/dev/null || fail "the program died before $s"
    import -window root -depth 8 "PNG24:$out/$s" && "$pngpix" "$out/$s" "${a[@]}" >/dev/null && return
    sleep 0.1
  done
  "$pngpix" "$out/$s" "${a[@]}"
  fail "$s: $what"
}
size_is() {
  for _ in $(seq 50); do
    [ "$(xwininfo -id "$wid" | sed -n 's/.*Width: *//p')x$(xwininfo -id "$wid" | sed -n 's/.*Height: *//p')" = "$1" ] &&
      return
    sleep 0.1
  done
  fail "the window did not become $1"
}

# start: cursor at point (0,0), (700,500); point (1,0) at (725,500)
shows shot1.png "the start picture" 705 500 ff0000 729 500 ffffff 675 500 000000

# smaller: the picture's top-left part. Right moves the view: point (0,0)
# comes to (675,500), point (2,0) to (725,500)
xdotool windowsize "$wid" 1000 600
size_is 1000x600
keys Right
shows shot2.png "after a resize to 1000x600 and Right" \
  705 500 ff0000 679 500 ffffff 729 500 ffffff 754 500 ffffff 779 500 000000 14 13 ffffff

# back to full size: the whole picture again, and the next key shows too.
# Down: point (0,0) to (675,475); the grid's last row 5 at y 600
xdotool windowsize "$wid" 1366 768
size_is 1366x768
keys Down
shows shot3.png "after resizing back to 1366x768 and Down" \
  705 500 ff0000 679 475 ffffff 729 600 ffffff 729 625 000000 1360 139 000040 1250 700 000000
keys space
keys Right
shows shot4.png "a pending point after Space and Right" 666 500 0000ff 705 500 ff0000

close_ok
[ -s "$out/stderr" ] && grep -v -i sound "$out/stderr" | grep -q . && fail "unexpected stderr"
echo "ok: the window shows the drawing after outside resizes; screenshots in $out"
