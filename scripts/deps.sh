#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, when missing.
# usage: scripts/deps.sh [run|test]
set -euo pipefail

pkgs=(g++ cmake make pkg-config libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libgtk-3-dev libpng-dev zlib1g-dev libseccomp-dev libxml2-dev libx11-dev)
# what the package recommends, which --no-install-recommends would leave
# out: a Japanese font for the dialogs' words (else boxes), and the title bar
# SDL draws on Wayland through libdecor
pkgs+=(fonts-ipafont-gothic libdecor-0-plugin-1-cairo)
if [ "${1:-run}" = test ]; then
  # libvorbis-dev: the music benchmark encodes its OGG piece
  pkgs+=(libgtest-dev libbenchmark-dev libvorbis-dev xvfb xdotool x11-utils imagemagick openbox libx11-dev desktop-file-utils dpkg-dev lintian)
  # a FUSE file system whose open stalls (libfuse3 and its mount helper),
  # for the test that a load gives up on such a file at its time limit
  pkgs+=(libfuse3-dev fuse3)
  # a Wayland session for the end-to-end test: weston nested in Xvfb
  pkgs+=(weston)
  # clang and its fuzzer runtime build the libFuzzer harnesses
  pkgs+=(clang libclang-rt-14-dev)
  # the Debian package and its checks: dpkg-buildpackage with debhelper,
  # hardening-check (devscripts), AppStream's validator, the SVG icon drawn by
  # rsvg-convert, groff's view of the manual pages, and debootstrap for the
  # opt-in clean-root test
  pkgs+=(build-essential debhelper devscripts appstream librsvg2-bin man-db debootstrap)
  # the shared library's ABI compared with the dump of its first release
  # (abidw, abidiff)
  pkgs+=(abigail-tools)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
