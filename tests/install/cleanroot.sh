#!/usr/bin/env bash
# the package on a fresh Debian 12: debootstrap a minimal root and build the
# package there with dpkg-buildpackage, apt having installed build-essential
# and the Build-Depends alone (so they must be complete); then install that
# .deb and the library's with apt into a second fresh root (which must find
# every dependency on its own), run the drawing and export tests against
# /usr/bin/mirutera in it, build examples/nmdemo there against libnmlib-dev
# and run it, and remove the packages again. needs root and the network, and takes
# minutes, so it runs only when asked: MIRUTERA_CLEANROOT=1 ctest -R cleanroot
# usage: cleanroot.sh BUILDDIR SRCDIR XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
build=$1 src=$2 xclose=$3 pngpix=$4 out=$5
[ -n "${MIRUTERA_CLEANROOT:-}" ] || { echo "skipped: set MIRUTERA_CLEANROOT=1 to run"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root"; exit 77; }
command -v debootstrap >/dev/null || { echo "skipped: debootstrap is not installed"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
ver=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

mkdir -p "$out"
T=$(mktemp -d /var/tmp/mirutera-root.XXXXXX)
B=$T/build R=$T/run
mounts=()
# the host's /tmp and apt cache are bound inside: never delete through a mount
drop() {
  local i r m
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" || umount -l "${mounts[i]}"; done
  mounts=()
  for r in "${@:2}"; do
    for m in proc dev/pts dev tmp var/cache/apt/archives; do
      mountpoint -q "$r/$m" && { echo "still mounted: $r/$m"; return 1; }
    done
  done
  rm -rf --one-file-system "$1"
}
undo() { drop "$T" "$B" "$R"; }
trap undo EXIT
# packages downloaded once serve every later run
cache=/var/cache/mirutera-debootstrap
mkdir -p "$cache/archives/partial"
bind() { mkdir -p "$1/$3" && mount "${@:4}" "$2" "$1/$3" && mounts+=("$1/$3"); }
enter() {
  bind "$1" proc proc -t proc && bind "$1" /dev dev --bind && bind "$1" /dev/pts dev/pts --bind &&
    bind "$1" "$cache/archives" var/cache/apt/archives --bind && cp /etc/resolv.conf "$1/etc/resolv.conf"
}
in_root() { local r=$1; shift; chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
apt_q() { local r=$1; shift; in_root "$r" apt-get -y -q -o APT::Install-Recommends=false "$@"; }

echo "debootstrap bookworm (minbase) into $B"
debootstrap --variant=minbase --cache-dir="$cache" bookworm "$B" http://deb.debian.org/debian \
  >"$out/debootstrap.log" 2>&1 || { tail -20 "$out/debootstrap.log"; fail "debootstrap"; }
cp -a "$B" "$R" || fail "copying the fresh root"

# the build: nothing but build-essential and what debian/control asks for
. "$src/tests/install/srccopy.sh"
srccopy "$src" "$B/root/src"
enter "$B" || fail "mounts in $B"
echo "apt-get build-dep, dpkg-buildpackage in the fresh root"
{ apt_q "$B" update && apt_q "$B" install build-essential && apt_q "$B" build-dep /root/src; } >"$out/build-dep.log" 2>&1 ||
  { tail -30 "$out/build-dep.log"; fail "installing the Build-Depends"; }
in_root "$B" sh -c "cd /root/src && DEB_BUILD_OPTIONS=parallel=4 dpkg-buildpackage -us -uc -b" >"$out/build.log" 2>&1 ||
  { tail -40 "$out/build.log"; fail "dpkg-buildpackage in the fresh root (log: $out/build.log)"; }
arch=$(dpkg --print-architecture)
deb=mirutera_${ver}_$arch.deb lib=libnmlib1_${ver}_$arch.deb dev=libnmlib-dev_${ver}_$arch.deb
for d in "$deb" "$lib" "$dev"; do
  [ -f "$B/root/$d" ] || fail "no $d: $(ls "$B/root")"
  cp "$B/root/$d" "$R/root/" && cp "$B/root/$d" "$out/" || fail "copying $d"
done
drop "$B" "$B" || fail "cannot remove the build root"

enter "$R" || fail "mounts in $R"
# the tests' X server socket and their folders live in the host's /tmp
bind "$R" /tmp tmp --bind
echo "apt-get install ./$deb ./$lib"
{ apt_q "$R" update && apt_q "$R" install "/root/$deb" "/root/$lib"; } >"$out/apt.log" 2>&1 ||
  { tail -30 "$out/apt.log"; fail "apt-get install of the packages"; }
for p in mirutera libnmlib1; do
  in_root "$R" dpkg-query -W -f='${Status}\n' $p | grep -qx 'install ok installed' || fail "$p is not installed"
done
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in /usr/bin/mirutera /usr/libexec/nmlib1/mirutera-decode /usr/lib/$ma/libnmlib.so.1 /usr/share/applications/io.github.mirutera.Mirutera.desktop \
  /usr/share/metainfo/io.github.mirutera.Mirutera.metainfo.xml /usr/share/icons/hicolor/32x32/apps/io.github.mirutera.Mirutera.png \
  /usr/share/man/man1/mirutera.1.gz /usr/share/man/ja/man1/mirutera.1.gz /usr/share/doc/mirutera/copyright \
  /usr/share/locale/ja/LC_MESSAGES/mirutera.mo; do
  [ -e "$R$f" ] || fail "$f is missing after the install"
done
# the installed catalogue, asked for by LANGUAGE (the root has no Japanese locale)
said=$(in_root "$R" env LANGUAGE=ja /usr/bin/mirutera --bogus 2>&1)
[ "$said" = "mirutera: 不明なオプション '--bogus' です（'mirutera --help' を参照）" ] ||
  fail "the installed program's Japanese: $said"
missing=$(in_root "$R" ldd /usr/bin/mirutera /usr/libexec/nmlib1/mirutera-decode | grep 'not found')
[ -z "$missing" ] || fail "unresolved libraries in the clean root: $missing"

# the host's Xvfb and xdotool drive the program inside the root; exec keeps
# its pid, by which the tests find its windows
cat >"$R/root/run" <<RUN
#!/bin/sh
exec chroot "$R" /usr/bin/mirutera
RUN
chmod +x "$R/root/run"
for t in e2e export; do
  echo "$t.sh against the installed program"
  bash "$src/tests/e2e/$t.sh" "$R/root/run" "$xclose" "$pngpix" "$out/$t" || fail "$t.sh in the clean root"
done

# another program over the library, in the fresh root: libnmlib-dev and a
# compiler from apt (which must find every dependency of the development
# package), examples/nmdemo built there with pkg-config and with CMake, run
# on the dummy drivers with nothing set, its picture checked here
echo "examples/nmdemo against libnmlib-dev in the clean root"
apt_q "$R" install "/root/$dev" g++ make pkgconf cmake >>"$out/apt.log" 2>&1 ||
  { tail -30 "$out/apt.log"; fail "apt-get install of libnmlib-dev and a compiler"; }
cp -r "$src/examples/nmdemo" "$R/root/nmdemo" || fail "copying examples/nmdemo"
in_root "$R" sh -c 'cd /root/nmdemo && make CXXFLAGS="-O2 -Wall -Wextra -Wpedantic -Werror" &&
  cmake -S . -B build -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" && cmake --build build' \
  >"$out/nmdemo-build.log" 2>&1 || { tail -30 "$out/nmdemo-build.log"; fail "building examples/nmdemo in the clean root"; }
. "$src/tests/install/nmdemo.sh"
nmdemo_inputs "$R/root"
for b in /root/nmdemo/nmdemo:pkg-config /root/nmdemo/build/nmdemo:find_package; do
  how=${b#*:}
  in_root "$R" env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "${b%%:*}" /root/pic.png /root/sound.wav "/root/$how.bmp" \
    >"$R/root/$how.stdout" 2>"$out/$how.stderr" || fail "$how: nmdemo in the clean root: $(cat "$out/$how.stderr")"
  nmdemo_check "$how" "$R/root/$how" "$pngpix"
done

apt_q "$R" remove mirutera libnmlib1 >>"$out/apt.log" 2>&1 || fail "apt-get remove"
for f in /usr/bin/mirutera /usr/libexec/nmlib1/mirutera-decode /usr/lib/$ma/libnmlib.so.1 /usr/include/nmlib/nmlib.h \
  /usr/share/applications/io.github.mirutera.Mirutera.desktop; do
  [ -e "$R$f" ] && fail "$f is left after the removal"
done
echo "ok: $deb and $lib build in a fresh Debian 12 root, install in another, run there, and are removed cleanly"
