#!/usr/bin/env bash
# a large export through the real dialog: the window shows its progress (read
# by pixels) and the file is right; a close request during the next one ends
# the program with status 0 and leaves no file.
# usage: progress.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
pin="taskset -c 0" # on one core the export runs long enough to watch
command -v taskset >/dev/null || pin=""
. "$(dirname "$0")/lib.sh"

dest="$tmp/big"
mkdir -p "$dest"
. "$(dirname "$0")/files.sh"
temps() { find "$dest" -maxdepth 1 -name '.mirutera-*' | grep -c .; }

# segment (0,0)-(2,1); at x16 it runs from (160,160) to (480,320) in the image
keys space Right Right Down space
# multiplier 16, then a grid of about 241 x 161: some 38560 x 25760 pixels,
# a second or two on one core, long enough for screenshots to catch the
# panel (a press merged into another in a slow frame only makes it smaller)
keys $(printf 's %.0s' $(seq 15))
xdotool key --delay 20 $(printf 'Right %.0s' $(seq 238)) $(printf 'Down %.0s' $(seq 159))
wait_shown "$last" "the moves"

xdotool key b
dialog "BB_PNG"
choose "$dest/"
wait_panel progress.png 0
check progress.png "the band over the drawing behind the panel" 1365 0 000040  705 500 ff0000
wait_pngs 1
gone "BB_PNG"
f=$(pngs | head -n1)
size=$("$pngpix" "$dest/$f") || fail "the file does not read: $size"
w=${size%x*} h=${size#*x}
[ $((w % 160)) -eq 0 ] && [ $((h % 160)) -eq 0 ] && [ "$w" -ge 12000 ] && [ "$h" -ge 8000 ] ||
  fail "file is ${size}, want a multiple of 160 each way and at least 12000x8000"
"$pngpix" "$dest/$f" 160 160 ffffffff 320 240 ffffffff 480 320 ffffffff 0 0 0000ffff \
  $((w - 1)) $((h - 1)) 0000ffff 320 260 0000ffff $((w / 2)) $((h / 2)) 0000ffff ||
  fail "the large file: white segment on opaque blue"
[ "$(temps)" -eq 0 ] || fail "a temporary file was left"
shot after.png
check after.png "the drawing again, without the panel" 408 341 000000  705 500 ff0000

wait_unnoted unnoted.png
last=$(look)

# Escape while the panel is up drops that export: nothing in the folder,
# the drawing as it was, and the note says so
xdotool key b
dialog "BB_PNG"
choose "$dest/"
wait_panel cancelling.png 1
xdotool windowfocus --sync "$wid" # with no window manager nobody hands it back
xdotool key Escape
wait_note cancelled.png
grep -qxF "mirutera: export cancelled; nothing was written" "$out/stderr" ||
  fail "stderr does not tell the cancel: $(cat "$out/stderr")"
[ "$(pngs | grep -c .)" -eq 1 ] || fail "the cancelled export left a file: $(pngs | tr '\n' ' ')"
[ "$(temps)" -eq 0 ] || fail "the cancelled export left its temporary file"
# the big grid still there: a point's ring 20 columns left of the cursor,
# where the start grid has none
check cancelled.png "the drawing as it was, without the panel" 408 341 000000  705 500 ff0000 \
  197 300 ffffff  203 300 ffffff  200 300 000000

# close during the next export: nothing is left, and the status is 0
xdotool key b
dialog "BB_PNG"
choose "$dest/"
wait_panel closing.png 1
close_ok
[ "$(pngs | grep -c .)" -eq 1 ] || fail "the stopped export left a file: $(pngs | tr '\n' ' ')"
[ "$(temps)" -eq 0 ] || fail "the stopped export left its temporary file"
[ "$(cat "$out/stderr")" = "mirutera: exported $dest/$f"$'\n'"mirutera: export cancelled; nothing was written" ] ||
  fail "stderr: $(cat "$out/stderr")"
echo "ok: a ${size} export shows its progress and writes a right file; Escape at the panel and a close during one leave nothing"
