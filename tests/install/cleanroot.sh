#!/usr/bin/env bash
# the package on a fresh Debian 12: debootstrap a minimal root, install the
# .deb there with apt (which must find every dependency on its own), then
# run the drawing and export tests against /usr/bin/mirutera in that root and
# remove the package again. needs root and the network, and takes minutes,
# so it runs only when asked: MIRUTERA_CLEANROOT=1 ctest -R cleanroot
# usage: cleanroot.sh BUILDDIR SRCDIR XCLOSE PNGPIX OUTDIR   (exit 77: skipped)
set -u
build=$1 src=$2 xclose=$3 pngpix=$4 out=$5
[ -n "${MIRUTERA_CLEANROOT:-}" ] || { echo "skipped: set MIRUTERA_CLEANROOT=1 to run"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root"; exit 77; }
command -v debootstrap >/dev/null || { echo "skipped: debootstrap is not installed"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$out"
R=$(mktemp -d /var/tmp/mirutera-root.XXXXXX)
mounts=()
undo() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" || umount -l "${mounts[i]}"; done
  # the host's /tmp is bound inside: never delete through a mount
  for m in proc dev/pts dev tmp; do mountpoint -q "$R/$m" && { echo "still mounted: $R/$m"; return; }; done
  rm -rf --one-file-system "$R"
}
trap undo EXIT
bind() { mkdir -p "$R/$2" && mount "${@:3}" "$1" "$R/$2" && mounts+=("$R/$2"); }

cpack --config "$build/CPackConfig.cmake" -B "$R/root" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack"; }
deb=$(cd "$R/root" && ls mirutera_*.deb) || fail "cpack made no package"

cache=/var/cache/mirutera-debootstrap
mkdir -p "$cache"
echo "debootstrap bookworm (minbase) into $R"
debootstrap --variant=minbase --cache-dir="$cache" bookworm "$R" http://deb.debian.org/debian \
  >"$out/debootstrap.log" 2>&1 || { tail -20 "$out/debootstrap.log"; fail "debootstrap"; }
bind proc proc -t proc
bind /dev dev --bind
bind /dev/pts dev/pts --bind
# the tests' X server socket and their folders live in the host's /tmp
bind /tmp tmp --bind
cp /etc/resolv.conf "$R/etc/resolv.conf"
in_root() { chroot "$R" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }

echo "apt-get install ./$deb"
{ in_root apt-get update -q && in_root apt-get install -y -q "/root/$deb"; } >"$out/apt.log" 2>&1 ||
  { tail -30 "$out/apt.log"; fail "apt-get install of the package"; }
in_root dpkg-query -W -f='${Status}\n' mirutera | grep -qx 'install ok installed' || fail "not installed"
for f in /usr/bin/mirutera /usr/share/applications/mirutera.desktop /usr/share/icons/hicolor/32x32/apps/mirutera.png \
  /usr/share/doc/mirutera/copyright; do
  [ -e "$R$f" ] || fail "$f is missing after the install"
done
missing=$(in_root ldd /usr/bin/mirutera | grep 'not found')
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

in_root apt-get remove -y -q mirutera >>"$out/apt.log" 2>&1 || fail "apt-get remove"
for f in /usr/bin/mirutera /usr/share/applications/mirutera.desktop; do
  [ -e "$R$f" ] && fail "$f is left after the removal"
done
echo "ok: $deb installs on a fresh Debian 12 root, runs there, and is removed cleanly"
