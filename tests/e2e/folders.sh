#!/usr/bin/env bash
# exports where the folder is not an ordinary one, traced with strace: into
# FAT through FUSE (no unnamed files, no hard links, no RENAME_NOREPLACE),
# where every name of the coming minute is taken already, and into a plain
# folder. each file is whole and valid, no file there is replaced, nothing
# else is left, and the folder itself is synced once the file has its name.
# then the folder is renamed while a large export is written into it: the
# file lands in it all the same.
# usage: folders.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
own=1
. "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || skip "strace is not installed"
. "$(dirname "$0")/files.sh"

fat="$tmp/fat" plain="$tmp/plain"
mkdir -p "$fat" "$plain"
if fatmount "$fat"; then
  folders=("$fat" "$plain")
else
  echo "note: FAT through FUSE cannot be mounted here (no /dev/fuse, fusefat or root): the plain folder only"
  folders=("$plain")
fi

pin="taskset -c 0" # on one core the large export runs long enough to rename its folder
command -v taskset >/dev/null || pin=""
launch
placed
# the program traced from here on: the calls that name files and sync them
strace -f -qq -p "$mpid" -o "$tmp/trace" -e trace=openat,linkat,renameat2,renameat,fsync,close &
spid=$!
for _ in $(seq 100); do
  [ "$(sed -n 's/^TracerPid:[[:space:]]*//p' "/proc/$mpid/status")" != 0 ] && break
  sleep 0.1
done
[ "$(sed -n 's/^TracerPid:[[:space:]]*//p' "/proc/$mpid/status")" != 0 ] || fail "strace did not attach"

keys space Right Right Down space
for dest in "${folders[@]}"; do
  # on FAT every name of the coming minute is taken
  taken=()
  if [ "$dest" = "$fat" ]; then
    now=$(date +%s)
    for s in $(seq "$now" $((now + 60))); do
      echo taken >"$dest/$s.png"
      taken+=("$s.png")
    done
  fi
  n0=$(pngs | grep -c .)
  xdotool key b
  dialog "BB_PNG"
  choose "$dest/"
  wait_pngs $((n0 + 1))
  gone "BB_PNG"
  f=$(pngs | grep -vxF -f <(printf '%s\n' "${taken[@]:-/}"))
  [ "$(grep -c . <<<"$f")" -eq 1 ] || fail "want one new file in $dest, have: $f"
  [ "$dest" != "$fat" ] || [[ $f =~ ^[0-9]+-2\.png$ ]] || fail "on FAT with the name taken, the file is $f"
  "$pngpix" "$dest/$f" =50x70 10 10 ffffffff 30 20 ffffffff 0 0 0000ffff || fail "the file in $dest"
  for t in "${taken[@]}"; do
    [ "$(cat "$dest/$t")" = taken ] || fail "$t was replaced"
  done
  [ "$(find "$dest" -mindepth 1 | grep -c .)" -eq $((${#taken[@]} + 1)) ] ||
    fail "more in $dest than the files: $(find "$dest" -mindepth 1 -printf '%f ')"
  # the trace: the folder opened as a folder (its descriptor d), the file's
  # name given in d, then d synced
  sleep 0 # the trace is written as the calls return
  for _ in $(seq 50); do grep -q "\"$f\"" "$tmp/trace" && break; sleep 0.1; done
  awk -v dir="$dest" -v f="$f" '
    index($0, "openat(AT_FDCWD, \"" dir "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY") && match($0, /= [0-9]+$/) {
      d = substr($0, RSTART + 2); named = 0; next }
    d != "" && index($0, "\"" f "\"") && / = 0$/ && (/linkat\(/ || /renameat2?\(/) { named = 1; next }
    d != "" && named && index($0, "fsync(" d ")") && / = 0$/ { synced = 1; exit }
    END { exit !synced }' "$tmp/trace" || { cp "$tmp/trace" "$out/trace"; fail "the folder $dest not synced after $f was named (trace in $out/trace)"; }
done
kill "$spid" 2>/dev/null
wait "$spid" 2>/dev/null
cp "$tmp/trace" "$out/trace"

# the folder renamed while a large export is written into it: the file lands
# in it, under its new name. multiplier 16, a grid of about 121 x 81: some
# 19520 x 13120 pixels
moving="$tmp/moving" moved="$tmp/moved"
mkdir -p "$moving"
bigger
xdotool key b
dialog "BB_PNG"
choose "$moving/"
writing "$moving"
mv "$moving" "$moved" || fail "cannot rename the folder"
dest=$moved
for _ in $(seq 600); do [ -n "$(pngs)" ] && break; grep -q "cannot save" "$out/stderr" && break; sleep 0.1; done
[ -n "$(pngs)" ] || fail "no file in the renamed folder: $(find "$moved" -mindepth 1 -printf '%f '); stderr: $(cat "$out/stderr")"
gone "BB_PNG"
"$pngpix" "$moved/$(pngs)" 0 0 0000ffff 320 240 ffffffff || fail "the file in the renamed folder"
[ "$(find "$moved" -mindepth 1 | grep -c .)" -eq 1 ] || fail "more in the renamed folder: $(find "$moved" -mindepth 1 -printf '%f ')"
wait "$spid" 2>/dev/null
close_ok
# each export said where its file is: the renamed folder's by its new name
grep -qx "mirutera: exported $moved/$(pngs)" "$out/stderr" || fail "the line for the file in the renamed folder"
grep -v -i -e sound -e "^mirutera: exported " "$out/stderr" | grep -q . && fail "unexpected stderr"
echo "ok: exports into ${#folders[@]} kinds of folder, named without replacing, the folder synced after the name; a folder renamed mid-write gets its file"
