#!/usr/bin/env bash
# the real binary on a private Xvfb, driven by keys as a person would; what it
# draws is read back from screenshots, what it prints from its stdout.
# usage: e2e.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4

. "$(dirname "$0")/lib.sh"

# segment a (0,0)-(2,1), segment b (2,1)-(4,1) (reaching column 4 grows the
# grid), a pending point at (4,2), cursor left to (3,2), then W: width 5.
keys space Right Right Down space space Right Right space Down space Left w
shot shot1.png
# the cursor (3,2) sits at (700,500), so point (c,r) is at (625+25c, 450+25r)
check shot1.png "red cursor ring at (700,500), outer radius 7, thickness 3" \
  705 500 ff0000  707 500 ff0000  700 493 ff0000  695 500 ff0000  708 500 000000
check shot1.png "white ring of the grid point under the cursor" \
  703 500 ffffff  704 500 ffffff  700 500 000000  702 500 000000
check shot1.png "white ring of grid point (0,5), outer radius 4, thickness 2" \
  628 575 ffffff  629 575 ffffff  625 579 ffffff  625 575 000000  627 575 000000  630 575 000000
check shot1.png "grid of 5 columns (grown) and 6 rows" \
  728 575 ffffff  753 575 000000  628 600 000000  603 575 000000
check shot1.png "blue pending ring at (725,500), outer radius 9, thickness 5" \
  730 500 0000ff  734 500 0000ff  725 491 0000ff  716 500 0000ff  735 500 000000  728 500 ffffff
check shot1.png "horizontal green segment b on row 475, width 5 (rows 473..477)" \
  688 472 000000  688 473 00ff00  688 475 00ff00  688 477 00ff00  688 478 000000 \
  712 472 000000  712 473 00ff00  712 477 00ff00  712 478 000000
check shot1.png "diagonal green segment a from (625,450) to (675,475)" \
  650 463 00ff00  638 456 00ff00  662 469 00ff00  650 470 000000  650 456 000000
check shot1.png "black background" \
  10 150 000000  1355 757 000000  688 490 000000  600 400 000000
check shot1.png "status band: navy at half alpha over black; the E of Esc, white with its shadow" \
  5 5 000040  1360 139 000040  14 13 ffffff  21 14 000019  5 140 000000
stdout_is "" "nothing removed yet"

# to (2,1), the end both segments share. left is held past auto-repeat: one
# step only. shift+space first drops the pending point only; then it removes
# b (row 1) and a (row 0); a third time meets a's second end again, already
# removed: -1
xdotool keydown Left
wait_shown "$last" "Left held"
sleep 1 # held past the first auto-repeat
xdotool keyup Left
keys Up
shiftspace
wait_shown "$last" "shift+space with a pending point"
stdout_is "" "shift+space with a pending point"
shiftspace
wait_shown "$last" "shift+space at (2,1)"
stdout_is $'1\n0' "shift+space at (2,1)"
shiftspace
stdout_is $'1\n0\n-1' "shift+space again at (2,1)"
shot shot2.png
# cursor (2,1): point (c,r) is at (650+25c, 475+25r)
check shot2.png "segments a and b gone, no pending ring" \
  675 488 000000  713 500 000000  738 498 000000  738 500 000000  738 502 000000 \
  756 525 000000  759 525 000000
check shot2.png "cursor and grid still drawn" \
  705 500 ff0000  728 500 ffffff  753 500 ffffff  753 525 ffffff

# a fresh segment (2,1)-(3,1), then Escape: no segments, cursor (0,0), 4x6 grid
keys space Right space Escape
shot shot3.png
# cursor (0,0): point (c,r) is at (700+25c, 500+25r)
check shot3.png "after Escape: cursor at point (0,0), grid of 4 columns and 6 rows" \
  705 500 ff0000  703 500 ffffff  778 500 ffffff  803 500 000000 \
  703 625 ffffff  703 650 000000  678 500 000000  700 475 000000
check shot3.png "after Escape: no segments" \
  762 525 000000  762 524 000000  762 526 000000

# close as a window manager would: status 0, soon
close_ok
stdout_is $'1\n0\n-1' "stdout at exit"

# no sound device (SDL_AUDIODRIVER=nosuch): an editor that plays no sound
# has nothing to say of it
[ -s "$out/stderr" ] && fail "stderr is not empty: $(cat "$out/stderr")"

echo "ok: drawing, removal, escape and close; screenshots in $out"
