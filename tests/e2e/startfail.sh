#!/bin/sh
# start-up without a display: exactly one line on stderr, naming what failed
# in the platform's words, and status 1.
# usage: startfail.sh MIRUTERA nodisplay|nosuchdriver|noruntimedir|askwayland   (exit 77: skipped)
bin=$1 what=$2
# the words checked are the English ones
export LC_ALL=C
tmp=$(mktemp -d)
xpid=""
trap '[ -n "$xpid" ] && kill "$xpid"; rm -rf "$tmp"' EXIT
# an empty runtime dir keeps libwayland's own complaint out of stderr
mkdir -p "$tmp/run" && chmod 700 "$tmp/run"

case $what in
nodisplay) word=""; set -- -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ;;
nosuchdriver) # a display for the folder dialog, then a driver sdl lacks: sdl names it
  if ! command -v Xvfb >/dev/null; then
    [ -n "${MIRUTERA_NO_SKIP:-}" ] && { echo "FAIL: Xvfb is not installed (and MIRUTERA_NO_SKIP is set)"; exit 1; }
    echo "skipped: Xvfb is not installed"
    exit 77
  fi
  . "$(dirname "$0")/xvfb.sh"
  xvfb 640x480x24 || { cat "$tmp/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
  word="nosuch"; set -- DISPLAY=":$(head -n1 "$tmp/dpy")" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 SDL_VIDEODRIVER=nosuch ;;
noruntimedir) # a Wayland display named, but no runtime dir to find its socket in: the line names the variable
  word="XDG_RUNTIME_DIR"; set -- -u DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-0 ;;
askwayland) # SDL's Wayland driver asked for beside an X11 display, with no runtime dir either
  word="XDG_RUNTIME_DIR"; set -- -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=:99 SDL_VIDEODRIVER=wayland ;;
*) echo "usage: startfail.sh MIRUTERA nodisplay|nosuchdriver|noruntimedir|askwayland"; exit 2 ;;
esac
rundir="$tmp/run"
case $what in noruntimedir | askwayland) rundir="" ;; esac

# the timeout ends a program that found some other way to run
env "$@" ${rundir:+XDG_RUNTIME_DIR="$rundir"} SDL_AUDIODRIVER=dummy timeout 10 "$bin" >"$tmp/out" 2>"$tmp/err"
rc=$?
n=$(grep -c '' "$tmp/err")
nl=$(wc -l <"$tmp/err")
msg=""
case $rc in
1) ;;
124) msg="$msg still running after 10 s: it started without a display;" ;;
*) msg="$msg exit status $rc, want 1;" ;;
esac
[ "$n" -eq 1 ] && [ "$nl" -eq 1 ] || msg="$msg $n stderr lines ($nl ended), want 1;"
grep -qi display "$tmp/err" || msg="$msg stderr does not name the display;"
[ -z "$word" ] || grep -qi -- "$word" "$tmp/err" || msg="$msg stderr lacks SDL's text ($word);"
[ -s "$tmp/out" ] && msg="$msg stdout not empty;"
if [ -n "$msg" ]; then
  echo "FAIL: $what:$msg"
  echo "--- stderr:"
  cat "$tmp/err"
  exit 1
fi
echo "ok: $what: $(cat "$tmp/err")"
