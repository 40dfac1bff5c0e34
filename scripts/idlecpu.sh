#!/usr/bin/env bash
# CPU share (user + system time over wall time) of the real editor on a
# private Xvfb, next to a minimal SDL program that only waits for events.
#   scripts/idlecpu.sh [MIRUTERA] [SECONDS]          left alone
#   scripts/idlecpu.sh --busy [MIRUTERA] [SECONDS]   arrow keys all along: as
#       the editor starts, and with SDL_FRAMEBUFFER_ACCELERATION=1 (a window
#       surface through GL, SDL's default) and =0 (a plain X11 image)
# the idle figures are taken in the caller's environment: no SDL hint is set
set -eu
busy=0
[ "${1:-}" = --busy ] && { busy=1; shift; }
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/mirutera}
secs=${2:-5}
for t in Xvfb xdotool cc pkg-config; do
  command -v "$t" >/dev/null || { echo "needs $t" >&2; exit 2; }
done
[ -x "$bin" ] || { echo "no editor at $bin (build it first)" >&2; exit 2; }

tmp=$(mktemp -d)
xpid="" ppid_=""
cleanup() {
  [ -n "$ppid_" ] && kill -KILL "$ppid_" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# the yardstick: a window that waits in SDL_WaitEvent and does nothing else
cat >"$tmp/sdlwait.c" <<'C'
#include <SDL.h>
int main(int argc, char** argv) {
  (void)argc, (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("wait", 0, 0, 1366, 768, 0);
  if (!w) return 1;
  SDL_FillRect(SDL_GetWindowSurface(w), NULL, 0);
  SDL_UpdateWindowSurface(w);
  SDL_Event e;
  while (SDL_WaitEvent(&e))
    if (e.type == SDL_QUIT) break;
  return 0;
}
C
cc -O2 -o "$tmp/sdlwait" "$tmp/sdlwait.c" $(pkg-config --cflags --libs sdl2)

. "$(dirname "$0")/../tests/e2e/xvfb.sh"
xvfb 1366x768x24 || { cat "$tmp/xvfb.log"; echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/dpy")"
unset WAYLAND_DISPLAY
hz=$(getconf CLK_TCK)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# measure NAME COMMAND...: the program's share and the X server's
measure() {
  local name=$1 wid a0 x0 t0 a1 x1 t1 kpid=""
  shift
  env -u SDL_VIDEODRIVER HOME="$tmp" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 "$@" \
    >/dev/null 2>"$tmp/err" &
  ppid_=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$ppid_" 2>/dev/null | head -n1)
  [ -n "$wid" ] || { cat "$tmp/err" >&2; echo "$name: no window" >&2; exit 1; }
  sleep 1 # start-up done
  if [ "$busy" = 1 ]; then
    (while :; do xdotool key --delay 8 Right Right Down Left Left Up; done) 2>/dev/null &
    kpid=$!
    sleep 0.5
  fi
  a0=$(ticks "$ppid_") x0=$(ticks "$xpid") t0=$(date +%s.%N)
  sleep "$secs"
  a1=$(ticks "$ppid_") x1=$(ticks "$xpid") t1=$(date +%s.%N)
  if [ -n "$kpid" ]; then kill "$kpid" 2>/dev/null; wait "$kpid" 2>/dev/null || true; fi
  kill -KILL "$ppid_" 2>/dev/null; wait "$ppid_" 2>/dev/null || true
  ppid_=""
  awk -v n="$name" -v a=$((a1 - a0)) -v x=$((x1 - x0)) -v t0="$t0" -v t1="$t1" -v hz="$hz" \
    'BEGIN { w = t1 - t0; printf "%-44s %6.1f %% of a core   (X server %5.1f %%)   over %.1f s\n", n, 100 * a / hz / w, 100 * x / hz / w, w }'
}

cores=$(nproc)
if [ "$busy" = 1 ]; then
  echo "arrow keys all along, $secs s, $cores cores"
  measure "mirutera" "$bin"
  measure "mirutera, SDL_FRAMEBUFFER_ACCELERATION=1" env SDL_FRAMEBUFFER_ACCELERATION=1 "$bin"
  measure "mirutera, SDL_FRAMEBUFFER_ACCELERATION=0" env SDL_FRAMEBUFFER_ACCELERATION=0 "$bin"
else
  echo "left alone, $secs s, $cores cores${SDL_FRAMEBUFFER_ACCELERATION+ (SDL_FRAMEBUFFER_ACCELERATION=$SDL_FRAMEBUFFER_ACCELERATION is set)}"
  measure "mirutera" "$bin"
  measure "minimal SDL program waiting for events" "$tmp/sdlwait"
fi
