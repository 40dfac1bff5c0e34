# the exported files, for the export scripts. the caller sets dest (the
# folder chosen in the dialog) first.
pngs() { find "$dest" -maxdepth 1 -name '*.png' -printf '%f\n' | sort; }

# wait_pngs N: until N files are in the folder
wait_pngs() {
  for _ in $(seq 100); do [ "$(pngs | grep -c .)" -ge "$1" ] && return; sleep 0.1; done
  fail "want $1 PNG files in the folder, have: $(pngs | tr '\n' ' ')"
}
