#!/usr/bin/env bash
# an export's edges: a close request while the chooser is up, then Open (the
# file is written, then the program ends) or Cancel (nothing, and it ends at
# once); SIGHUP and SIGKILL during a large write leave nothing in the folder.
# usage: edges.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
pin="taskset -c 0" # on one core the large export runs long enough to stop it
command -v taskset >/dev/null || pin=""
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/files.sh"
everything() { find "$dest" -mindepth 1 -printf '%f '; }

# segment (0,0)-(2,1): at x1 it runs from (10,10) to (30,20) in the image
dest="$tmp/open"
mkdir -p "$dest"
keys space Right Right Down space
xdotool key b
dialog "BB_PNG"
"$xclose" "$wid" || fail "xclose failed"
choose "$dest/"
ended "Open after a close request with the chooser up" 10
[ "$(pngs | grep -c .)" -eq 1 ] || fail "want one file after Open, have: $(everything)"
"$pngpix" "$dest/$(pngs)" =50x70 10 10 ffffffff 30 20 ffffffff 0 0 0000ffff ||
  fail "the file written after the close: white segment on opaque blue"
[ "$(everything)" = "$(pngs) " ] || fail "more than the file: $(everything)"

launch
xdotool key b
dialog "BB_PNG"
"$xclose" "$wid" || fail "xclose failed"
xdotool key Escape
ended "Cancel after a close request with the chooser up" 5
[ "$(pngs | grep -c .)" -eq 1 ] || fail "Cancel wrote a file: $(everything)"

# stop SIG WHAT STATUS: the signal while a large export is being written;
# the program ends with STATUS and the folder stays empty
stop() {
  dest="$tmp/big-$1"
  mkdir -p "$dest"
  launch
  placed
  keys space Right space
  bigger
  xdotool key b
  dialog "BB_PNG"
  choose "$dest/"
  writing "$dest" # unnamed or a temporary
  kill -"$1" "$mpid"
  local rc
  for _ in $(seq 100); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$mpid" 2>/dev/null && fail "still running 10 s after SIG$1 $2"
  wait "$mpid"
  rc=$?
  mpid=""
  [ "$rc" -eq "$3" ] || fail "exit status $rc after SIG$1 $2, want $3"
  [ -z "$(everything)" ] || fail "SIG$1 $2 left: $(everything)"
}
stop HUP "during a large write" 0
stop KILL "during a large write" 137
grep -v -i sound "$out/stderr" | grep -q . && fail "unexpected stderr"
echo "ok: a close with the chooser up writes the confirmed file or nothing, then ends; SIGHUP and SIGKILL mid-write leave nothing"
