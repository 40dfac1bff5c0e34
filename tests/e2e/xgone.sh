#!/usr/bin/env bash
# the X server killed under the program in each state: idle, the folder
# chooser up, the error box up, a large export being written (into FAT
# through FUSE where it can be mounted: there the file has a temporary
# name). each time: one line on stderr, status 1, and nothing left in the
# folder, neither the temporary nor a part of the file. the box once more in
# ja_JP.EUC-JP: its words on stderr in EUC-JP, the system's reason right.
# usage: xgone.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
pin="taskset -c 0" # on one core the large export runs long enough to catch
command -v taskset >/dev/null || pin=""
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/files.sh"

# a FAT folder where FUSE allows it, else a plain one
dest="$tmp/out"
mkdir -p "$dest"
fatmount "$dest" || echo "note: no FAT through FUSE here; the export goes to $dest"
everything() { find "$dest" -mindepth 1 -printf '%f '; }

# lost STATE: kill the X server; the program ends within 30 s (pinned to
# one core, on a loaded machine it can take over 10), status 1,
# its stderr the no-sound line and the one line
lost() {
  kill -KILL "$xpid"
  wait "$xpid" 2>/dev/null
  xpid=""
  local rc
  for _ in $(seq 300); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$mpid" 2>/dev/null && fail "still running 30 s after the X server was killed ($1)"
  wait "$mpid"
  rc=$?
  mpid=""
  [ "$rc" -eq 1 ] || fail "exit status $rc after the X server was killed ($1), want 1"
  grep -v -e "no sound" -e "^mirutera: cannot save a PNG in /proc: " -e "^mirutera: brought back the drawing " \
    "$out/stderr" >"$tmp/said"
  [ "$(grep -c '' "$tmp/said")" -eq 1 ] || fail "want one line on stderr ($1), have: $(cat "$tmp/said")"
  grep -qx "mirutera: the display is gone (the X server closed the connection)$2" "$tmp/said" ||
    fail "the line ($1): $(cat "$tmp/said")"
  [ -z "$(everything)" ] || fail "left in the folder ($1): $(everything)"
}
# errbox [WHERE]: until the error box is up: a window of the program's
# other than the editor, titled as the box is (the chooser's location bar
# opens a popup of its own, untitled, while a folder is typed)
errbox() {
  box=""
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --pid "$mpid" 2>/dev/null); do
      [ "$w" != "$wid" ] && [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "ミルテラ" ] && box=$w
    done
    [ -n "$box" ] && return
    sleep 0.1
  done
  fail "no error box$1"
}
# a new X server for the next state, and the program on it; the drawing
# the last one left unsaved is brought back from its journal, unless the
# journal is cleared first (clear=1)
again() {
  [ -n "${clear:-}" ] && rm -rf "$tmp/home/.local/state/mirutera"
  display 1366x768x24
  launch
  placed
}

keys space Right space
lost "idle" ""

again
# the stroke drawn before the display went away is there again
grep -q "^mirutera: brought back the drawing an earlier run left unsaved" "$out/stderr" ||
  fail "the drawing of the run whose display went away was not brought back"
clear=1
xdotool key b
dialog "BB_PNG"
lost "the chooser up" ""

# /proc takes no file: the error box
again
xdotool key b
dialog "BB_PNG"
choose "/proc/"
errbox ""
lost "the error box up" ""

# the box once more in ja_JP.EUC-JP, where it is made: the lines on stderr
# are the box's Japanese and the program's, in EUC-JP, the system's reason
# read right
euc=$(locale -a 2>/dev/null | grep -ix 'ja_JP\.eucjp' | head -n1)
if [ -n "$euc" ] && [ -d "$(dirname "$bin")/locale" ]; then
  runenv=(LC_ALL= LANG="$euc" TEXTDOMAINDIR="$(dirname "$bin")/locale")
  again
  xdotool key b
  dialog "BB_PNG"
  choose "/proc/"
  errbox " in EUC-JP"
  kill -KILL "$xpid"
  wait "$xpid" 2>/dev/null
  xpid=""
  for _ in $(seq 100); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
  wait "$mpid"
  rc=$?
  mpid=""
  [ "$rc" -eq 1 ] || fail "exit status $rc in EUC-JP, want 1"
  iconv -f EUC-JP -t UTF-8 "$out/stderr" >"$tmp/said" || fail "stderr in EUC-JP is not EUC-JP: $(cat "$out/stderr")"
  # the system's own words for ENOENT in Japanese, as coreutils says them
  reason=$(LC_ALL=ja_JP.UTF-8 LANGUAGE= ls /nonexistent-mirutera 2>&1 | sed 's/.*: //')
  grep -qF "理由: このフォルダーにはファイルを作れません（${reason:-そのようなファイルやディレクトリはありません}）" "$tmp/said" ||
    fail "the box's words on stderr in EUC-JP: $(cat "$tmp/said")"
  grep -qx "mirutera: ディスプレイがなくなりました（X サーバーが接続を閉じました）" "$tmp/said" ||
    fail "the display's line in EUC-JP: $(cat "$tmp/said")"
  runenv=()
else
  [ -n "${MIRUTERA_NO_SKIP:-}" ] && [ -z "$euc" ] && fail "no ja_JP.EUC-JP locale (scripts/deps.sh test makes it)"
  echo "note: no ja_JP.EUC-JP locale or no catalogues beside the program: the box in EUC-JP not tried"
fi

again
keys space Right space
bigger
xdotool key b
dialog "BB_PNG"
choose "$dest/"
writing "$dest"
[ -z "$fatdir" ] || everything | grep -q '\.part' || fail "no temporary on FAT: $(everything)"
lost "writing" "; the export being written is removed"
echo "ok: the X server killed when idle, with the chooser, with the box and mid-export: one line, status 1, nothing left${fatdir:+ (on FAT)}"
