#!/usr/bin/env bash
# W round its cycle of nine widths, pressed as a person presses it: each
# press seen on the window before the next, so that between presses the
# editor waits for a key, when its helpers make the view at the other
# widths. every press changes the picture, nine give back the one they
# started from, and a second round shows what the first showed at each
# width; so too after edits made at another width (a stroke added, strokes
# removed at a point, the removal undone), whose pixels what was made
# ahead must take in.
# usage: widths.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4

. "$(dirname "$0")/lib.sh"

# round NAME: nine presses of W; the digests of their pictures in seen[]
round() {
  local i was=$last
  seen=()
  for i in $(seq 9); do
    keys w
    [ "$last" != "$was" ] || fail "$1: W $i changed nothing"
    was=$last
    seen+=("$last")
  done
}
# twice NAME: two rounds, each back where it started, the same at each width
twice() {
  local start=$last first
  shot "$1.png"
  round "$1"
  [ "$last" = "$start" ] || { shot "$1-after.png"; fail "$1: nine presses of W do not give back the picture"; }
  first=("${seen[@]}")
  round "$1, again"
  local i
  for i in $(seq 0 8); do
    [ "${seen[$i]}" = "${first[$i]}" ] || { shot "$1-again.png"; fail "$1: W $((i + 1)) shows another picture the second time"; }
  done
}

# strokes at several slopes over a few tiles, three of them ending at (3,1)
keys space Right Right Right Down space space Right Right Down Down Down space \
  space Up Up space space Left Left Left Left Left Up space \
  Right Right Right space Right Right Right Right Right Right Right Right Right Right space
twice strokes

# at another width, a stroke added, (13,1)-(10,2), and the three ending at
# (3,1) removed
keys w w space Left Left Left Down space Left Left Left Left Left Left Left Up
shiftspace
wait_shown "$last" "shift+space at (3,1)"
stdout_is $'1\n1\n0' "shift+space at (3,1)"
twice edited

# the removal undone, at yet another width
keys w ctrl+z
twice undone

close_ok
echo "ok: W round its cycle, before and after edits; screenshots in $out"
