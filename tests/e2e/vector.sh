#!/usr/bin/env bash
# the vector width as a user sets it (MIRUTERA_VECTOR): the real binary on a
# private Xvfb draws the same picture at every width, the band's rows with
# segments and rings under them too; a value it does not know is said in one
# line on stderr, and the picture is the default width's
# usage: vector.sh MIRUTERA XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
bin=$1 xclose=$2 pngpix=$3 out=$4
own=1
unset MIRUTERA_VECTOR
. "$(dirname "$0")/lib.sh"

# one run with MIRUTERA_VECTOR set to $1 ("-": unset): segment (0,0)-(2,1),
# then sixteen rows down, so that it lies under the band, a segment beside
# the cursor, the pending point and width 3 (7 px). $pic is then the
# window's digest; shot-$2.png what it showed
run() {
  if [ "$1" = - ]; then runenv=(); else runenv=(MIRUTERA_VECTOR="$1"); fi
  launch
  placed
  keys space Right Right Down space
  for _ in $(seq 15); do keys Down; done
  keys space Right space Left space w w
  pic=$last
  shot "shot-$2.png"
  check "shot-$2.png" "$2: the cursor ring" 705 500 ff0000
  close_ok
}

run - default
want=$pic
[ -s "$out/stderr" ] && fail "default: stderr is not empty"
# the first segment runs under the band: its rows hold what the blend made
# of green, not of the black ground alone
"$pngpix" "$out/shot-default.png" $((675 + wx)) $((112 + wy)) 000040 >/dev/null 2>&1 &&
  fail "the segment under the band is missing (shot-default.png)"
for v in 0 256 512; do
  run "$v" "w$v"
  [ "$pic" = "$want" ] || fail "MIRUTERA_VECTOR=$v: the picture differs from the default width's (shot-w$v.png)"
  [ -s "$out/stderr" ] && fail "MIRUTERA_VECTOR=$v: stderr is not empty"
done
run wide bad
[ "$pic" = "$want" ] || fail "MIRUTERA_VECTOR=wide: the picture differs from the default width's"
n=$(grep -c '' "$out/stderr")
[ "$n" -eq 1 ] && grep -q "MIRUTERA_VECTOR is 'wide', not 512, 256 or 0" "$out/stderr" ||
  fail "MIRUTERA_VECTOR=wide: want its one line on stderr"
echo "ok: the same picture at every vector width; a wrong value said: $(cat "$out/stderr")"
