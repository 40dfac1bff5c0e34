#!/usr/bin/env bash
# the real binary in a Wayland session: weston's X11 backend in a private
# Xvfb, the editor on SDL's Wayland driver with no X display of its own. it
# starts with a title bar, draws the grid, takes keys, and B opens GTK's
# chooser there. keys go into weston's window with xdotool; pixels come
# from screenshots of the Xvfb.
# usage: wayland.sh MIRUTERA PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 pngpix=$2 out=$3
bare=1
. "$(dirname "$0")/lib.sh"
command -v weston >/dev/null || skip "weston is not installed (package weston)"
display 1600x1000x24
compositor
# the protocol's log tells the app id the windows carry
wlrun WAYLAND_DEBUG=client

# share SHOT RRGGBB: how much of the screen has that colour, 0 to 1
share() { convert "$1" -fill black +opaque "#$2" -fill white -opaque "#$2" -format '%[fx:mean]' info: 2>/dev/null; }
band
[ "$wy" -ge 24 ] || fail "the window's top is at row $wy: no room for a title bar"

wait_shown "" "start-up"
shot shot1.png
check shot1.png "the grid at start: cursor (0,0) at (700,500), 4 columns, 6 rows" \
  705 500 ff0000  703 500 ffffff  778 500 ffffff  803 500 000000  703 625 ffffff  703 650 000000
check shot1.png "the band: navy at half alpha over black, the E of Esc" \
  5 5 000040  1360 139 000040  14 13 ffffff  5 140 000000
# the title bar libdecor draws above the window: one colour along its
# bottom row, the caption in light pixels within it
bar=$(convert "$out/shot1.png" -crop "1366x1+$wx+$((wy - 1))" -format %k info:)
[ "$bar" = 1 ] || fail "no title bar above the window: its last row has $bar colours"
lit=$(convert "$out/shot1.png" -crop "1366x24+$wx+$((wy - 24))" -colorspace gray -format '%[fx:maxima]' info:)
awk -v l="$lit" 'BEGIN { exit !(l > 0.7) }' || fail "no caption in the title bar (brightest $lit)"

wlfocus $((wx + 200)) $((wy + 700))
keys space Right space
shot shot2.png
# cursor (1,0): point (c,r) at (675+25c, 500+25r)
check shot2.png "a green segment from (675,500) to (700,500), the cursor over its end" \
  677 500 00ff00  688 500 00ff00  691 500 00ff00  688 503 000000  688 496 000000  705 500 ff0000  678 500 ffffff

# B: GTK's chooser, on Wayland too: its title in the protocol's log, then a
# large light window over the editor, drawn to its end (the compositor puts
# it anywhere, so how much of the screen it covers varies)
xdotool key b
chooser() { grep -q 'set_title("BB_PNG' "$out/stderr"; }
for _ in $(seq 300); do alive "B"; chooser && break; sleep 0.1; done
chooser || fail "no chooser's title in the protocol's log after B"
a=""
for _ in $(seq 300); do
  alive "B"
  grab "$tmp/s.png" && s=$(share "$tmp/s.png" ffffff)
  [ "$s" = "$a" ] && awk -v s="$s" 'BEGIN { exit !(s > 0.1) }' && break
  a=$s
  sleep 0.1
done
shot shot3.png
s=$(share "$out/shot3.png" ffffff)
awk -v s="$s" 'BEGIN { exit !(s > 0.1) }' || fail "no chooser after B (white share $s)"
# cancelled: it goes, and the drawing is there as before
xdotool key Escape
for _ in $(seq 300); do
  alive "Escape in the chooser"
  [ "$(look)" = "$last" ] && break
  sleep 0.1
done
[ "$(look)" = "$last" ] || fail "the editor does not show its drawing again after the chooser closed"

kill -TERM "$mpid"
for _ in $(seq 50); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$mpid" 2>/dev/null && fail "still running 5 s after SIGTERM"
wait "$mpid"
rc=$?
mpid=""
[ "$rc" -eq 0 ] || fail "exit status $rc after SIGTERM, want 0"
[ -s "$out/stdout" ] && fail "stdout not empty: $(cat "$out/stdout")"
grep '^mirutera' "$out/stderr" && fail "the program complained"
# the editor's window and the chooser, both as the desktop entry's
ids=$(grep -o 'set_app_id([^)]*)' "$out/stderr" | sort -u)
[ "$ids" = 'set_app_id("io.github.mirutera.Mirutera")' ] || fail "app ids: [${ids:-none}]"

# the plain surface turned off by the user: this driver then has none. the
# editor says so in one line that gives a reason, and ends with status 1.
# an empty LC_ALL (which means unset) adds no complaint of the keyboard's
# library about a locale named ""
mv "$out/stderr" "$out/stderr-1"
wlrun SDL_FRAMEBUFFER_ACCELERATION=0 LC_ALL=
for _ in $(seq 100); do kill -0 "$mpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$mpid" 2>/dev/null && fail "still running 10 s after start with SDL_FRAMEBUFFER_ACCELERATION=0"
wait "$mpid"
rc=$?
mpid=""
err=$(cat "$out/stderr")
[ "$rc" -eq 1 ] || fail "exit status $rc with SDL_FRAMEBUFFER_ACCELERATION=0, want 1"
[ "$(grep -c '' "$out/stderr")" -eq 1 ] || fail "stderr with SDL_FRAMEBUFFER_ACCELERATION=0: [$err], want one line"
grep -Eq "^mirutera: cannot get the window's surface: [^ ].{10}" <<<"$err" || fail "no reason given: [$err]"
echo "ok: Wayland: title bar, grid, a segment drawn by keys, the chooser, a reason when there is no surface; screenshots in $out"
