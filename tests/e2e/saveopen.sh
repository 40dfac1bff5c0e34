#!/usr/bin/env bash
# the drawing kept as a person keeps it: drawn, undone and redone with
# Ctrl+Z and Ctrl+Shift+Z, saved through the real file chooser, the window
# closed, opened again with `mirutera FILE` and with Ctrl+O, each time the
# same picture; then killed with SIGKILL in the middle of a drawing and
# started again: the drawing comes back
# usage: saveopen.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
. "$(dirname "$0")/lib.sh"

dest="$tmp/my drawings" # a blank in the path, as users have them
mkdir -p "$dest"
state="$tmp/home/.local/state/mirutera"

# note_gone: the note over the window's foot goes by itself after a few
# seconds; until then the window is what it was before, with the note
note_gone() {
  for _ in $(seq 200); do
    "$pngpix" "$out/$1" $((5 + wx)) $((760 + wy)) 000000 >/dev/null 2>&1 && return
    kill -0 "$mpid" 2>/dev/null || fail "the program died while its note was shown"
    sleep 0.1
    import -window root -depth 8 "PNG24:$out/$1" 2>/dev/null
  done
  fail "the note did not go"
}
# settled NAME: a screenshot once no note is over the window
settled() {
  shot "$1"
  note_gone "$1"
  last=$(look)
}

# two segments, (0,0)-(1,0) and (1,1)-(2,1)
keys space Right space
one=$last
keys Down space Right space
two=$last
shot two.png
check two.png "two green segments" 662 475 00ff00 687 500 00ff00

keys ctrl+z
[ "$last" != "$two" ] || fail "Ctrl+Z changed nothing"
shot undone.png
check undone.png "the second segment gone, its first point pending again" 687 500 000000 681 500 0000ff
keys ctrl+shift+z
[ "$last" = "$two" ] || fail "Ctrl+Shift+Z did not bring back the picture of both segments"
keys ctrl+z ctrl+y
[ "$last" = "$two" ] || fail "Ctrl+Y did not bring back the picture of both segments"

# saved through the chooser, under a name of our own
xdotool key ctrl+s
dialog "線画を保存"
shot chooser.png
xdotool key ctrl+a
xdotool type --delay 20 "$dest/two.svg"
xdotool key Return
for _ in $(seq 100); do [ -s "$dest/two.svg" ] && break; sleep 0.1; done
[ -s "$dest/two.svg" ] || fail "no file saved: $(ls -A "$dest")"
gone "線画を保存"
settled saved.png
[ "$last" = "$two" ] || fail "the picture changed by saving"
[ "$(ls -A "$dest")" = "two.svg" ] || fail "files beside the drawing: $(ls -A "$dest")"
# Ctrl+S again: over the same file, no chooser
keys Up space space
three=$last
mt=$(stat -c %Y.%s "$dest/two.svg")
xdotool key ctrl+s
for _ in $(seq 100); do [ "$(stat -c %Y.%s "$dest/two.svg")" != "$mt" ] && break; sleep 0.1; done
[ "$(stat -c %Y.%s "$dest/two.svg")" != "$mt" ] || fail "Ctrl+S did not save again"
[ -z "$(find_dialog "線画を保存")" ] || fail "the chooser came again"
settled saved2.png
[ "$last" = "$three" ] || fail "the picture changed by saving again"

close_ok
[ -z "$(ls -A "$state" 2>/dev/null)" ] || fail "a clean end left $(ls -A "$state")"

# mirutera FILE: the same picture
args=("$dest/two.svg")
launch
placed
[ "$last" = "$three" ] || { shot reopened.png; fail "mirutera FILE does not show the saved picture"; }
# Escape, then Ctrl+O through the chooser: the same picture again
keys Escape
[ "$last" != "$three" ] || fail "Escape changed nothing"
xdotool key ctrl+o
dialog "線画を開く"
choose "$dest/two.svg"
gone "線画を開く"
settled opened.png
[ "$last" = "$three" ] || fail "Ctrl+O does not show the saved picture"
# Ctrl+Z: back to the drawing Escape left
keys ctrl+z
settled unopened.png
check unopened.png "the drawing before the opening: empty" 662 475 000000 687 500 000000
keys ctrl+y
[ "$last" = "$three" ] || fail "Ctrl+Y did not bring the opened drawing back"

# a change, then SIGKILL: the next start brings it back
keys Left Left space Down Down space
killed=$last
journal="$state/0.journal"
# the journal holds the last frame's line within about a second
for _ in $(seq 100); do [ "$(tail -n1 "$journal" 2>/dev/null)" = "f space" ] && break; sleep 0.1; done
[ "$(tail -n1 "$journal" 2>/dev/null)" = "f space" ] || fail "the journal lacks the last change: $(tail -n2 "$journal" 2>/dev/null)"
kill -KILL "$mpid"
wait "$mpid" 2>/dev/null
mpid=""
args=()
launch
placed
grep -q "brought back the drawing an earlier run left unsaved" "$out/stderr" || fail "no word of the drawing brought back"
shot back.png
"$pngpix" "$out/back.png" $((5 + wx)) $((760 + wy)) 000000 >/dev/null 2>&1 && fail "no note of the drawing brought back"
note_gone back.png
last=$(look)
[ "$last" = "$killed" ] || fail "the drawing brought back is not the one killed"
close_ok
[ -z "$(ls -A "$state" 2>/dev/null)" ] || fail "a clean end left $(ls -A "$state")"

# SIGTERM and SIGHUP are clean ends too: the journal goes (SIGINT is
# ignored by a program started in the background by a script, as here)
for sig in TERM HUP; do
  launch
  placed
  keys space Right space
  for _ in $(seq 100); do [ "$(tail -n1 "$journal" 2>/dev/null)" = "f space" ] && break; sleep 0.1; done
  [ "$(tail -n1 "$journal" 2>/dev/null)" = "f space" ] || fail "no journal before SIG$sig"
  kill -$sig "$mpid"
  ended "SIG$sig" 10
  [ -z "$(ls -A "$state" 2>/dev/null)" ] || fail "SIG$sig left $(ls -A "$state")"
done
grep -v -i -e sound -e "brought back" "$out/stderr" | grep -q . && fail "unexpected stderr"
echo "ok: undo, redo, saved through the chooser, reopened by argument and by Ctrl+O, brought back after SIGKILL"
