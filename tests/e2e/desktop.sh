#!/usr/bin/env bash
# the editor on a desktop: its title in the user's locale, the keyboard after
# a dialog, and SIGTERM, SIGINT or SIGHUP ending it at any time, dialogs open
# or not.
# usage: desktop.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
runenv=(LANG=C.UTF-8 LANGUAGE=ja)
. "$(dirname "$0")/lib.sh"

# the old-style title too, which X converts by the locale
name=$(LC_ALL=C.UTF-8 xprop -id "$wid" WM_NAME)
[[ $name == *'"ミルテラ"' ]] || fail "WM_NAME: $name"

# nothing an export could leave, anywhere it could start
leftovers() { find "$tmp/home" \( -name '*.png' -o -name '.mirutera-*' \) -print; }
# sig_ok SIG WHAT: the signal ends the program within two seconds, status 0
sig_ok() {
  kill -"$1" "$mpid"
  ended "SIG$1 $2" 2
  [ -z "$(leftovers)" ] || fail "SIG$1 $2 left: $(leftovers)"
}

# keys that reach the editor's window while the chooser is open are not
# carried out when it closes
xdotool key b
dialog "BB_PNG"
shot chooser.png
xdotool windowfocus --sync "$wid" key space
xdotool windowfocus --sync "$dlg" key Escape
gone "BB_PNG"
wait_shown "" "the chooser closed"
shot after-chooser.png
check after-chooser.png "no pending point from the space typed while the chooser was open" \
  708 500 000000  709 500 000000  700 491 000000  705 500 ff0000

# left Shift held with B, let go over the chooser: not held afterwards, so
# Space picks a point (with Shift it would do nothing here)
xdotool keydown Shift_L key b
dialog "透過PNG"
xdotool keyup Shift_L
xdotool key Escape
gone "透過PNG"
wait_shown "" "the chooser closed"
keys space
shot after-shift.png
check after-shift.png "a pending point at the cursor: the space was a plain one" \
  709 500 0000ff  700 491 0000ff  705 500 ff0000
sig_ok TERM "while idle"

# a background job of a script ignores SIGINT, and so would the program (as
# it should); job control starts it as a terminal would
set -m
launch
set +m
sig_ok INT "while idle"

# with the chooser open: it closes, nothing is written; a hang-up (a
# closed terminal, a logout) as SIGTERM
for sig in TERM HUP; do
  launch
  xdotool key b
  dialog "BB_PNG"
  sig_ok $sig "with the chooser open"
done

# with an error box up: a folder nothing can be written in
launch
keys space Right space
xdotool key b
dialog "BB_PNG"
choose /proc/
gone "BB_PNG"
box=""
for _ in $(seq 100); do
  for w in $(xdotool search --onlyvisible --pid "$mpid" 2>/dev/null); do
    [ "$w" != "$wid" ] && box=$w
  done
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no error box after choosing /proc"
wait_shown "" "the error box appeared" "$box"
shot errorbox.png
sig_ok TERM "with the error box up"
# /proc takes no file: that is the reason given, not a full disk
grep -q "cannot save a PNG in /proc: No such file or directory" "$out/stderr" ||
  fail "stderr lacks the failed export's true reason: $(cat "$out/stderr")"

echo "ok: locale title, keyboard after the chooser, SIGTERM/SIGINT idle, SIGTERM/SIGHUP in the chooser, SIGTERM at the error box"
