#!/usr/bin/env bash
# memory running out while drawing: the program's address space is capped at
# its size of the moment (prlimit), then strokes go on into new parts of the
# drawing until the program says it is short of memory; it keeps drawing,
# every stroke shown, removals work, and a close ends it with status 0. then
# a large export (some 50 MB more resident) under a cap of 128 MB over the
# program's size with the chooser up: the file is written.
# usage: lowmem.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
command -v prlimit >/dev/null || { echo "skipped: prlimit is not installed"; exit 77; }
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/files.sh"

said() { grep -q "out of memory" "$out/stderr"; }
# ended (a zombie still answers kill -0): then its status says how
dead() { ! kill -0 "$mpid" 2>/dev/null || [ "$(cut -d' ' -f3 "/proc/$mpid/stat" 2>/dev/null)" = Z ]; }
stroke() {
  xdotool key --delay 20 $(printf 'Right %.0s' $(seq 11))
  dead && { wait "$mpid"; rc=$?; mpid=""; fail "the program ended under the cap, status $rc"; }
  keys space Right space
}
keys space Right space
size=$(sed -n "s/^VmSize:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$mpid/status")
[ -n "$size" ] || fail "no VmSize for the program"
prlimit --pid "$mpid" --as=$((size * 1024)) || fail "prlimit refused"
# a stroke every 12 columns: each one in a tile of its own
n=0
while ! said; do
  n=$((n + 1))
  [ "$n" -le 300 ] || fail "300 strokes under the cap and memory never ran out"
  stroke
done
# the note over the window's foot, navy with white words, for a few seconds
shot shot0.png
check shot0.png "the note's strip at the window's foot" 2 745 000080 1360 765 000080 2 735 000000
# it goes on: strokes still drawn, each shown where the cursor left it
for _ in 1 2 3; do stroke; done
keys Right Right
shot shot1.png
# the cursor at (700,500): the last stroke runs from (625,500) to (650,500)
check shot1.png "the last stroke, drawn under the cap" 638 500 00ff00 638 496 000000 705 500 ff0000
# removed there: its row is said, its pixels go
keys Left Left
shiftspace
stdout_is "0" "shift+space at the stroke's end under the cap"
keys Right Right
shot shot2.png
check shot2.png "the stroke removed" 638 500 000000 705 500 ff0000
kill -0 "$mpid" || fail "the program died"
close_ok
[ "$(grep -c "out of memory" "$out/stderr")" -eq 1 ] || fail "want one line on running out of memory"
grep -q "^mirutera: out of memory: the picture is drawn without its caches from now on; the drawing is kept$" \
  "$out/stderr" || fail "the line on running out of memory"

dest="$tmp/out"
mkdir -p "$dest"
launch
keys space Right space
bigger
xdotool key b
dialog "BB_PNG"
# the cap once the chooser is up: what GTK needs for it is GTK's
size=$(sed -n "s/^VmSize:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$mpid/status")
prlimit --pid "$mpid" --as=$((size * 1024 + (128 << 20))) || fail "prlimit refused"
choose "$dest/"
for _ in $(seq 600); do
  [ -n "$(pngs)" ] && break
  grep -q "cannot save" "$out/stderr" && fail "the export under the cap failed"
  kill -0 "$mpid" 2>/dev/null || fail "the program died exporting under the cap"
  sleep 0.1
done
[ -n "$(pngs)" ] || fail "no file after 60 s"
gone "BB_PNG"
f=$(pngs)
"$pngpix" "$dest/$f" 0 0 0000ffff 160 160 ffffffff 200 160 ffffffff || fail "the file written under the cap"
close_ok
[ "$(grep -v -c -e "no sound" -e "^mirutera: exported $dest/$f$" "$out/stderr")" -eq 0 ] ||
  fail "stderr after the export under the cap"
echo "ok: out of memory after $n strokes under the cap, and the drawing goes on; an export of $f under a cap 128 MB over the program's size"
