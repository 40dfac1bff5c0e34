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
bare=1
. "$(dirname "$0")/lib.sh"
command -v weston >/dev/null || skip "weston is not installed (package weston)"
dest="$tmp/out"
mkdir -p "$dest"
fatmount "$dest"
everything() { find "$dest" -mindepth 1 -printf '%f '; }
display 1600x1000x24
panel=none
pin="taskset -c 0" # on one core the large export runs long enough to catch
command -v taskset >/dev/null || pin=""

# editor: the program as a client of the compositor, its window found by
# the band's colour, with the keyboard
editor() {
  wlrun WAYLAND_DEBUG=client
  band
  wlfocus $((wx + 200)) $((wy + 700))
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
  wait_shown "" "the chooser appeared" root
}

# killed WHAT TAIL: weston killed; the program ends within 10 s, status 1, its
# one line ending in TAIL, nothing in the folder
killed() {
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
killed "the chooser up" ""

compositor
editor
keys space Right space
bigger
chooser
xdotool key ctrl+l
wait_shown "$last" "ctrl+l in the chooser" root
xdotool type --delay 20 "$dest/"
wait_shown "$last" "typing the folder" root
xdotool key Return
writing "$dest"
[ -z "$fatdir" ] || everything | grep -q '\.part' || fail "no temporary on FAT: $(everything)"
killed "writing" "; the export being written is removed"
echo "ok: weston killed with the chooser up and mid-export: status 1, one line, nothing left${fatdir:+ (on FAT)}"
