#!/usr/bin/env bash
# B and Shift+B as a person would use them: the real folder dialog answered
# with keys, the files read back by pixels, and Escape writing nothing.
# usage: export.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
. "$(dirname "$0")/lib.sh"

dest="$tmp/out folder" # a blank in the path, as users have them
mkdir -p "$dest"
. "$(dirname "$0")/files.sh"

# segment (0,0)-(2,1): at pxx 1 it runs from (10,10) to (30,20) in the image
keys space Right Right Down space
t0=$(date +%s)
xdotool key b
dialog "BB_PNG"
shot dialog.png
choose "$dest/"
wait_pngs 1
t1=$(date +%s)
gone "BB_PNG"
f1=$(pngs | head -n1)
[[ $f1 =~ ^[0-9]+\.png$ ]] || fail "file name $f1 is not <seconds>.png"
s=${f1%.png}
[ "$s" -ge "$t0" ] && [ "$s" -le "$t1" ] || fail "file name $f1 is not the time ($t0..$t1)"
"$pngpix" "$dest/$f1" =50x70 10 10 ffffffff 20 15 ffffffff 30 20 ffffffff \
  0 0 0000ffff 49 69 0000ffff 10 11 0000ffff 40 60 0000ffff ||
  fail "BB file: white segment on opaque blue"
# the window says where the file went, without a box to dismiss, and stderr
# has the whole path; the note goes by itself and the drawing stays
wait_note noted.png
check noted.png "the drawing above the note" 705 500 ff0000
grep -qxF "mirutera: exported $dest/$f1" "$out/stderr" || fail "stderr lacks the exported file: $(cat "$out/stderr")"
wait_unnoted unnoted.png
check unnoted.png "the drawing after the note" 705 500 ff0000  2 "$ny" 000000
last=$(look)

# shift+b: the transparent file, into the folder the chooser now opens in
xdotool keydown Shift_L key b keyup Shift_L
dialog "透過PNG"
choose "$dest/"
wait_pngs 2
gone "透過PNG"
f2=$(pngs | grep -vx "$f1")
[[ $f2 =~ ^[0-9]+(-2)?\.png$ ]] || fail "second file name $f2"
"$pngpix" "$dest/$f2" =50x70 10 10 ffffffff 20 15 ffffffff 30 20 ffffffff \
  0 0 0000ff00 49 69 0000ff00 10 11 0000ff00 ||
  fail "transparent file: white segment, the blue clear"
"$pngpix" "$dest/$f1" 0 0 0000ffff || fail "the first file was replaced"

# escape on the dialog: no file, and the editor is back, drawing
xdotool key b
dialog "BB_PNG"
xdotool key Escape
gone "BB_PNG"
last=$(look)
keys Right
shot after.png
[ "$(pngs | grep -c .)" -eq 2 ] || fail "escape wrote a file: $(pngs | tr '\n' ' ')"
check after.png "editor drawn again after the dialog, cursor moved to (3,1)" \
  705 500 ff0000  703 500 ffffff  600 600 000000  300 300 000000  1000 650 000000

close_ok
# stderr: the two files exported and nothing else; stdout as it always was
[ "$(cat "$out/stderr")" = "mirutera: exported $dest/$f1"$'\n'"mirutera: exported $dest/$f2" ] ||
  fail "stderr: $(cat "$out/stderr")"
[ -s "$out/stdout" ] && fail "stdout: $(cat "$out/stdout")"
echo "ok: BB and transparent exports through the dialog, each told in a note and on stderr, escape writes nothing"
