#!/usr/bin/env bash
# what is installed holds none of the switches by which the tests and
# benchmarks choose an older path or make a step fail (platform/older.h):
# no such symbol in the editor, the library or the decoding helper, and no
# word of MIRUTERA_JAIL_LESS in any of them. and the check is shown to
# catch them: each is found in the tests' builds of the same code. an
# unoptimised build (CONFIG Debug) keeps its constants as read-only
# symbols for the debugger: there only what could be set counts
# usage: switches.sh CONFIG MIRUTERA LIBNMLIB DECODER -- OLDER-FILES...
set -u
export LC_ALL=C
unset LANGUAGE
fail() { echo "FAIL: $*"; exit 1; }
command -v nm >/dev/null || fail "nm is missing (package binutils)"
config=$1
shift
shipped=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do shipped+=("$1"); shift; done
[ $# -gt 0 ] && shift
older=("$@")
[ ${#shipped[@]} -eq 3 ] && [ ${#older[@]} -ge 1 ] || fail "usage: switches.sh CONFIG MIRUTERA LIBNMLIB DECODER -- OLDER-FILES..."

names=(tiles::plainmend tiles::plainfar tiles::plainwidth tiles::plaingone tiles::plainfresh tiles::plainplanes tiles::failin
  segidx::plainlong segidx::plainremove bin::inplace
  idx::exportthreads idx::plainband idx::plaindraw idx::lateband
  pngband::piece pngband::zlibcoder save::writefn save::renamefn save::linkfn
  nm::glyph_threads nm::glyph_eager nm::glyph_banded)
env=MIRUTERA_JAIL_LESS

# every symbol's name (nm's POSIX form: the name, then its kind), demangled;
# with -w only those in memory that can be written
syms() {
  local kinds=.
  [ "$1" = -w ] && kinds='^[bBdDgGsSuVv]$' && shift
  nm -C -P "$1" 2>/dev/null | awk -v k="$kinds" '$2 ~ k { print $1 }' | sort -u
}

for f in "${shipped[@]}"; do
  [ -f "$f" ] || fail "no $f"
  [ "$(syms "$f" | grep -c .)" -gt 100 ] || fail "$f has hardly any symbols (stripped?)"
  if [ "$config" = Debug ]; then s=$(syms -w "$f"); else s=$(syms "$f"); fi
  hit=$(grep -Fx -f <(printf '%s\n' "${names[@]}") <<<"$s")
  [ -z "$hit" ] || fail "$f holds switches: $(tr '\n' ' ' <<<"$hit")"
  ! grep -aqF "$env" "$f" || fail "$f reads or passes on $env"
  echo "ok: $(basename "$f") holds none of ${#names[@]} switches, nor $env"
done

# each name in one of the tests' builds, and the word in their helper
for f in "${older[@]}"; do [ -f "$f" ] || fail "no $f"; done
all=$(for f in "${older[@]}"; do syms -w "$f"; done | sort -u)
for n in "${names[@]}"; do
  grep -qFx "$n" <<<"$all" || fail "$n is in none of the tests' builds: the name is wrong here"
done
found=0
for f in "${older[@]}"; do grep -aqF "$env" "$f" && found=1; done
[ $found = 1 ] || fail "$env is in none of the tests' builds"
echo "ok: the tests' builds hold all of them"
