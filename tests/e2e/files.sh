# the exported files, for the export scripts. the caller sets dest (the
# folder chosen in the dialog) first.
pngs() { find "$dest" -maxdepth 1 -name '*.png' -printf '%f\n' | sort; }

# wait_pngs N: until N files are in the folder
wait_pngs() {
  for _ in $(seq 100); do [ "$(pngs | grep -c .)" -ge "$1" ] && return; sleep 0.1; done
  fail "want $1 PNG files in the folder, have: $(pngs | tr '\n' ' ')"
}

# the export's panel in the window's middle: white frame, dark blue inside
panel() { "$pngpix" "$out/$1" $((401 + wx)) $((384 + wy)) ffffff $((408 + wx)) $((341 + wy)) 000060 >/dev/null; }
# wait_panel NAME [N]: screenshots until one shows the panel; with N, a
# fault once more than N files are there (the export ended unseen)
wait_panel() {
  for n in $(seq 60); do
    import -window root -depth 8 "PNG24:$out/$1" 2>/dev/null && panel "$1" && return
    kill -0 "$mpid" 2>/dev/null || fail "the program died while exporting"
    [ "$(pngs | grep -c .)" -gt "${2:-99}" ] && fail "the export ended before its progress was seen"
    sleep 0.05
  done
  fail "no progress shown"
}
