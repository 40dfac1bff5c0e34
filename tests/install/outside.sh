#!/usr/bin/env bash
# a program of its own over the installed library: examples/nmdemo copied
# out of the tree, built with nothing but pkg-config (its Makefile) and
# again with CMake's find_package(nmlib), each run on SDL's dummy drivers
# and its picture checked by pixels; it plays its sound through the
# decoding helper.
# package: the built libnmlib1 and libnmlib-dev installed into this system
#   (as root; removed again after unless they were there before), the
#   programs run with nothing set: the library and its helper are found
#   where the packages put them.
# staging: cmake --install into a staging folder, found through
#   PKG_CONFIG_PATH, CMAKE_PREFIX_PATH, LD_LIBRARY_PATH and MIRUTERA_DECODER.
# usage: outside.sh package|staging BUILDDIR SRCDIR PNGPIX OUTDIR [DEBDIR]   (exit 77: skipped)
set -u
mode=$1 build=$2 src=$3 pngpix=$4 out=$5 debs=${6:-}
# the tools' output read here (readelf, nm, ldd, abidiff) in English, whatever the caller's locale
export LC_ALL=C
unset LANGUAGE
fail() { echo "FAIL: $*"; exit 1; }
for t in make:make pkg-config:pkgconf cmake:cmake convert:imagemagick; do
  command -v "${t%%:*}" >/dev/null || fail "${t%%:*} is missing (package ${t#*:})"
done
rm -rf "$out" && mkdir -p "$out" || fail "cannot make $out"
ver=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
run=(env -u MIRUTERA_DECODER -u LD_LIBRARY_PATH SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
pcpath=
cmpath=

if [ "$mode" = package ]; then
  [ "$(id -u)" -eq 0 ] || { echo "skipped: installing the packages needs root"; exit 77; }
  arch=$(dpkg --print-architecture)
  ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  lib=$debs/libnmlib1_${ver}_$arch.deb dev=$debs/libnmlib-dev_${ver}_$arch.deb
  [ -f "$lib" ] && [ -f "$dev" ] || fail "no packages in $debs: $(ls "$debs" 2>/dev/null | grep '\.deb$' | tr '\n' ' ')"
  had=$(dpkg-query -W -f='${Status}' libnmlib1 2>/dev/null)
  apt() { apt-get -y -q -o DPkg::Lock::Timeout=900 -o APT::Install-Recommends=false "$@" </dev/null >>"$out/apt.log" 2>&1; }
  if [ "$had" != "install ok installed" ]; then
    trap 'apt remove libnmlib-dev libnmlib1 || echo "cannot remove the packages (log: $out/apt.log)"' EXIT
  fi
  apt install "$lib" "$dev" || { tail -20 "$out/apt.log"; fail "apt-get install of the two packages"; }
  for f in /usr/lib/$ma/libnmlib.so.1 /usr/lib/$ma/libnmlib.so /usr/libexec/nmlib1/mirutera-decode \
    /usr/include/nmlib/nmlib.h /usr/lib/$ma/pkgconfig/nmlib.pc /usr/lib/$ma/cmake/nmlib/nmlibConfig.cmake; do
    [ -e "$f" ] || fail "$f is missing after the install"
  done
  libfile=/usr/lib/$ma/libnmlib.so.1
  # the reference, where man finds it
  for p in nmlib mojihyo iload mplay tenkai; do
    [ "$(man -w 3 $p 2>&1)" = "/usr/share/man/man3/$p.3.gz" ] || fail "man 3 $p: $(man -w 3 $p 2>&1)"
  done
else
  stage=$out/stage
  DESTDIR=$stage cmake --install "$build" >"$out/install.log" 2>&1 || { cat "$out/install.log"; fail "cmake --install"; }
  libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
  # the pkg-config file names its prefix, the one configured; here it is
  # the staging folder's
  mkdir -p "$out/pc"
  sed "s|^prefix=.*|prefix=$stage$prefix|" "$stage$prefix/$libdir/pkgconfig/nmlib.pc" >"$out/pc/nmlib.pc"
  pcpath=$out/pc cmpath=$stage$prefix
  run+=(LD_LIBRARY_PATH="$stage$prefix/$libdir" MIRUTERA_DECODER="$stage$prefix/libexec/nmlib1/mirutera-decode")
  libfile=$stage$prefix/$libdir/libnmlib.so.1
fi

# the example, as a user copies it: away from the source and its build
ex=$out/nmdemo
cp -r "$src/examples/nmdemo" "$ex" || fail "copying examples/nmdemo"
strict="-O2 -Wall -Wextra -Wpedantic -Werror"
(cd "$ex" && PKG_CONFIG_PATH=$pcpath make CXXFLAGS="$strict") >"$out/make.log" 2>&1 ||
  { cat "$out/make.log"; fail "make with pkg-config"; }
mkdir -p "$out/cm"
{ CMAKE_PREFIX_PATH=$cmpath cmake -S "$ex" -B "$out/cm" -DCMAKE_CXX_FLAGS="$strict" &&
  cmake --build "$out/cm"; } >"$out/cmake.log" 2>&1 || { cat "$out/cmake.log"; fail "cmake with find_package(nmlib)"; }
grep -q "nmlib::nmlib\|libnmlib.so" "$out/cm/CMakeFiles/nmdemo.dir/link.txt" || fail "the CMake build links no nmlib"

. "$src/tests/install/nmdemo.sh"
nmdemo_inputs "$out"
for b in "$ex/nmdemo:pkg-config" "$out/cm/nmdemo:find_package"; do
  bin=${b%%:*} how=${b#*:}
  readelf -d "$bin" | grep -q 'NEEDED.*\[libnmlib\.so\.1\]' || fail "$how: the program does not need libnmlib.so.1"
  # it asks for the symbols' version node, which the library has
  readelf -V "$bin" | grep -q 'Name: NMLIB_1\.0' || fail "$how: no reference to NMLIB_1.0"
  # (/lib is /usr/lib on a merged /usr)
  at=$(env "${run[@]:1}" ldd "$bin" | sed -n 's/.*libnmlib\.so\.1 => \([^ ]*\) .*/\1/p')
  [ -n "$at" ] && [ "$(readlink -f "$at")" = "$(readlink -f "$libfile")" ] ||
    fail "$how: libnmlib.so.1 is not $libfile: $(env "${run[@]:1}" ldd "$bin" | grep nmlib)"
  o=$out/$how
  "${run[@]}" timeout 60 "$bin" "$out/pic.png" "$out/sound.wav" "$o.bmp" >"$o.stdout" 2>"$o.stderr" ||
    fail "$how: nmdemo: exit status $?: $(cat "$o.stderr")"
  nmdemo_check "$how" "$o" "$pngpix"
done
echo "ok: $mode: nmdemo built with pkg-config and with find_package(nmlib), run, its picture checked"
