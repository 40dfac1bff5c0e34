# the GTK folder chooser answered with keys, for the export scripts. the
# caller sets dest (the folder to choose), mpid and wid first.
pngs() { find "$dest" -maxdepth 1 -name '*.png' -printf '%f\n' | sort; }

# dialog TITLE-PART: focus the chooser (nothing does without a window manager)
# found by process and title: xdotool's --name does not match this title
find_dialog() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$mpid" 2>/dev/null); do
    xdotool getwindowname "$w" 2>/dev/null | grep -qF -- "$1" && { echo "$w"; return; }
  done
}
dialog() {
  local d=""
  for _ in $(seq 50); do
    d=$(find_dialog "$1")
    [ -n "$d" ] && break
    sleep 0.2
  done
  [ -n "$d" ] || fail "no dialog titled like '$1'"
  xdotool windowfocus --sync "$d"
  sleep 0.5
}
# choose: type the folder into the location bar and accept
choose() {
  xdotool key ctrl+l; sleep 0.3
  xdotool type --delay 20 "$dest/"; sleep 0.3
  xdotool key Return
}
# wait_pngs N: until N files are in the folder
wait_pngs() {
  for _ in $(seq 50); do [ "$(pngs | grep -c .)" -ge "$1" ] && return; sleep 0.1; done
  fail "want $1 PNG files in the folder, have: $(pngs | tr '\n' ' ')"
}
gone() {
  for _ in $(seq 30); do
    if [ -z "$(find_dialog "$1")" ]; then
      # with no window manager nobody hands the focus back
      xdotool windowfocus --sync "$wid"
      sleep 0.3
      return
    fi
    sleep 0.1
  done
  fail "dialog '$1' still shown"
}

