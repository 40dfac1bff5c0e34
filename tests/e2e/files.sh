# the exported files, for the export scripts. the caller sets dest (the
# folder chosen in the dialog) first.
pngs() { find "$dest" -maxdepth 1 -name '*.png' -printf '%f\n' | sort; }

# wait_pngs N: until N files are in the folder. a large export pinned to a
# core other programs load can take long: waited for while the program
# lives, up to two minutes
wait_pngs() {
  for _ in $(seq 1200); do
    [ "$(pngs | grep -c .)" -ge "$1" ] && return
    [ -n "${mpid:-}" ] && ! kill -0 "$mpid" 2>/dev/null && break
    sleep 0.1
  done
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

# the note over the window's foot: its strip navy from the left edge to the
# right, with white strokes of text in it. a window manager's title bar can
# push the window's foot below the screen: then what shows of the strip is
# checked. notewhite SHOT: the share of the text's visible rows that is white
noterows() {
  local sh
  sh=$(xwininfo -root | sed -n 's/.*Height: *//p')
  ny=$((753 + wy < sh ? 753 : sh - 1 - wy)) # a row of the strip on the screen, in the window
  th=$((sh - 743 - wy < 20 ? sh - 743 - wy : 20))  # text rows on the screen
}
notewhite() { convert "$out/$1" -crop 1340x${th}+$((10 + wx))+$((743 + wy)) +repage -fill black +opaque '#ffffff' \
  -fill white -opaque '#ffffff' -format '%[fx:mean]' info: 2>/dev/null; }
noted() {
  noterows
  "$pngpix" "$out/$1" $((2 + wx)) $((ny + wy)) 000080 $((1363 + wx)) $((ny + wy)) 000080 >/dev/null &&
    { [ "$th" -lt 4 ] || awk -v s="$(notewhite "$1")" 'BEGIN { exit !(s > 0.01) }'; }
}
# wait_note NAME: screenshots until one shows a note
wait_note() {
  for _ in $(seq 100); do
    import -window root -depth 8 "PNG24:$out/$1" 2>/dev/null && noted "$1" && return
    kill -0 "$mpid" 2>/dev/null || fail "the program died before its note"
    sleep 0.1
  done
  fail "no note shown"
}
# wait_unnoted NAME: until the note has gone by itself (it stays some seconds)
wait_unnoted() {
  for _ in $(seq 200); do
    import -window root -depth 8 "PNG24:$out/$1" 2>/dev/null &&
      { noterows; "$pngpix" "$out/$1" $((2 + wx)) $((ny + wy)) 000000 >/dev/null; } && return
    sleep 0.1
  done
  fail "the note stayed"
}
