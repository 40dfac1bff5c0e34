#!/usr/bin/env bash
# two editors exporting into one FAT folder (FUSE: the file is written under
# a temporary name), the first in a PID namespace of its own (unshare), as
# sandboxed programs run, with a PID that belongs to no process out here. it
# is stopped mid-write while the second exports: the second must leave the
# first one's temporary, which is live, and the first then finishes its file.
# usage: pidns.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
own=1
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/files.sh"
command -v unshare >/dev/null || skip "unshare is not installed"
unshare --pid --fork --mount-proc true 2>/dev/null || { echo "skipped: no PID namespace may be made here (unshare --pid --fork --mount-proc refused)"; exit 77; }
dest="$tmp/fat"
mkdir -p "$dest"
fatmount "$dest" || {
  echo "skipped: FAT through FUSE cannot be mounted here (needs /dev/fuse, fusefat and root): only there is the file written under a temporary name"
  exit 77
}
# the first editor is stopped, and is no child of this shell: gone first
trap 'if [ -n "${apid:-}" ]; then kill -CONT "$apid"; kill -KILL "$apid"; fi 2>/dev/null; cleanup' EXIT
everything() { find "$dest" -mindepth 1 -printf '%f '; }

# a PID free out here, which the first editor takes in its namespace: new
# processes there until the next one would have it
want=300
while kill -0 "$want" 2>/dev/null || [ -d "/proc/$want" ]; do want=$((want + 1)); done
env -u SDL_VIDEODRIVER -u GTK_USE_PORTAL SDL_AUDIODRIVER=nosuch HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
  GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 unshare --pid --fork --mount-proc bash -c '
    while :; do sh -c : & p=$!; wait $p; [ $p -ge $(('"$want"' - 1)) ] && break; done
    taskset -c 0 "$0" & wait $!' "$bin" >"$out/stdout-a" 2>"$out/stderr-a" &
upid=$!
# the editor out here: the process whose parent is unshare's child
apid=""
for _ in $(seq 300); do
  c=$(pgrep -P "$upid" | head -n1)
  [ -n "$c" ] && apid=$(pgrep -P "$c" -x mirutera | head -n1)
  [ -z "$apid" ] && [ -n "$c" ] && [ "$(cat "/proc/$c/comm" 2>/dev/null)" = mirutera ] && apid=$c
  [ -n "$apid" ] && break
  sleep 0.1
done
[ -n "$apid" ] || fail "the first editor did not start in its namespace"
inner=$(sed -n 's/^NSpid:[[:space:]]*[0-9]*[[:space:]]*//p' "/proc/$apid/status")
[ "$inner" = "$want" ] || echo "note: the first editor is PID $inner in its namespace, not $want"
kill -0 "$inner" 2>/dev/null && [ "$inner" != "$apid" ] && echo "note: PID $inner is taken out here too"
# its window, found by its process out here
mpid=$apid
wid=$(timeout 20 xdotool search --sync --onlyvisible --class mirutera 2>/dev/null | head -n1)
[ -n "$wid" ] || fail "no window for the first editor"
last=""
wait_shown
keys space Right space
bigger
xdotool key b
dlg=$(timeout 20 xdotool search --sync --onlyvisible --name BB_PNG | head -n1)
[ -n "$dlg" ] || fail "no chooser for the first editor"
wait_shown "" "the dialog appeared" "$dlg"
xdotool windowfocus --sync "$dlg"
choose "$dest/"
for _ in $(seq 2000); do
  everything | grep -q '\.part' && break
  kill -0 "$apid" 2>/dev/null || fail "the first editor died while exporting"
  [ -z "$(pngs)" ] || fail "the first export ended before it was seen writing"
  sleep 0.005
done
kill -STOP "$apid"
tmpname=$(everything)
[[ $tmpname =~ ^\.mirutera-export-.*-$inner-.*\.part\ $ ]] || fail "the first editor's temporary: [$tmpname]"

# the second editor exports into the same folder meanwhile
awid=$wid
launch
keys space Right space
xdotool key b
dialog "BB_PNG"
choose "$dest/"
wait_pngs 1
gone "BB_PNG"
everything | grep -qF "${tmpname% }" || fail "the second editor's export removed the first one's live temporary: $(everything)"
close_ok

# the first goes on and its file appears
kill -CONT "$apid"
mpid=$apid
for _ in $(seq 600); do [ "$(pngs | grep -c .)" -ge 2 ] && break; kill -0 "$apid" 2>/dev/null || break; sleep 0.1; done
[ "$(pngs | grep -c .)" -eq 2 ] || fail "the first editor's file did not appear: $(everything); its stderr: $(cat "$out/stderr-a")"
grep -q "cannot save" "$out/stderr-a" && fail "the first editor: $(cat "$out/stderr-a")"
[ -z "$(everything | grep -o '\.part')" ] || fail "a temporary left: $(everything)"
"$xclose" "$awid" || fail "xclose failed"
for _ in $(seq 100); do kill -0 "$apid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$apid" 2>/dev/null && fail "the first editor still running after its close"
wait "$upid"
rc=$?
mpid="" apid=""
[ "$rc" -eq 0 ] || fail "the first editor's status $rc"
echo "ok: an editor in its own PID namespace (PID $inner there) keeps its temporary while another exports beside it, and its file appears"
