#!/usr/bin/env bash
# the library's exports and ABI kept: the built libnmlib.so.1 against abi/libnmlib.so.1.abi,
# the dump of release 1.0 (abidw, the types of nmlib.h and sdlptr.h). a
# symbol added is compatible and is only listed; any other change, a
# symbol gone or a type of the API changed, fails: it needs a new SONAME.
# and the comparison itself is shown to catch a symbol taken away.
# to dump anew (a new SONAME only):
#   abidw --no-corpus-path --no-show-locs --no-comp-dir-path --header-file "$PWD/nmlib/nmlib.h" \
#     --header-file "$PWD/platform/sdlptr.h" --drop-private-types --drop-undefined-syms \
#     --type-id-style hash build/nmlib/libnmlib.so.1 >abi/libnmlib.so.1.abi
# (the header paths absolute, as the debug information has them, else the
# API's own types are dropped as private)
# usage: abi.sh BUILDDIR SRCDIR OUTDIR   (exit 77: skipped)
set -u
build=$1 src=$2 out=$3
# the tools' output read here (readelf, nm, ldd, abidiff) in English, whatever the caller's locale
export LC_ALL=C
unset LANGUAGE
fail() { echo "FAIL: $*"; exit 1; }
for t in abidiff abidw; do command -v $t >/dev/null || fail "$t is missing (package abigail-tools)"; done
rm -rf "$out" && mkdir -p "$out" || fail "cannot make $out"
so=$build/nmlib/libnmlib.so.1 ref=$src/abi/libnmlib.so.1.abi
[ -f "$so" ] || fail "no $so"
[ -f "$ref" ] || fail "no $ref"
readelf -S "$so" | grep -q '\.debug_info' || { echo "skipped: $so has no debug information (a Release build)"; exit 77; }
grep -q "soname='libnmlib.so.1'" "$ref" || fail "$ref is not a dump of libnmlib.so.1"
grep -q "<class-decl name='col' size-in-bits='32'" "$ref" || fail "$ref lacks the layout of nm::col"

# what it exports: nmlib.h's functions and nomoka_lib_version alone, each at
# NMLIB_1.0 (hidden visibility and the version script keep the rest in; a
# function added in a later node is counted and allowed here with it)
exports=$(nm -D --defined-only "$so" | awk '{ print $3 }')
bad=$(grep -v '@@NMLIB_1\.0$' <<<"$exports" | grep -vx NMLIB_1.0)
[ -z "$bad" ] || fail "exported outside NMLIB_1.0: $bad"
bad=$(sed 's/@@.*//' <<<"$exports" | grep -vx NMLIB_1.0 | c++filt | grep -v '^nm::')
[ -z "$bad" ] || fail "exported outside namespace nm: $bad"
[ "$(grep -c . <<<"$exports")" -eq 32 ] || fail "$(grep -c . <<<"$exports") symbols exported, not 32 (30 functions, a constant, the node)"

abidiff --no-added-syms "$ref" "$so" >"$out/abidiff" 2>&1
rc=$?
[ $rc -eq 0 ] || { cat "$out/abidiff"; fail "the ABI of release 1.0 is not kept (abidiff status $rc)"; }
abidiff "$ref" "$so" >"$out/added" 2>&1
[ $? -eq 0 ] || { echo "compatible additions:"; cat "$out/added"; }

# the check has teeth: the dump with nm::ver's symbol gone (renamed) is told
# apart as incompatible
sym=_ZN2nm3verB5cxx11Ev
grep -q "name='$sym'" "$ref" || fail "the dump has no $sym"
sed "s/'$sym'/'${sym}_gone'/g" "$ref" >"$out/less.abi"
abidiff --no-added-syms "$ref" "$out/less.abi" >"$out/less" 2>&1
rc=$?
[ $((rc & 8)) -ne 0 ] || { cat "$out/less"; fail "a symbol taken away is not an incompatible change (status $rc)"; }
# and so is a type of the API grown: nm::col of 5 bytes
sed "s/<class-decl name='col' size-in-bits='32'/<class-decl name='col' size-in-bits='40'/" "$ref" >"$out/col.abi"
abidiff --no-added-syms "$out/col.abi" "$so" >"$out/col" 2>&1
rc=$?
[ $rc -ne 0 ] && grep -q "type size changed from 40 to 32" "$out/col" ||
  { cat "$out/col"; fail "nm::col's size changed is not an ABI change (status $rc)"; }
echo "ok: libnmlib.so.1 keeps the ABI of release 1.0"
