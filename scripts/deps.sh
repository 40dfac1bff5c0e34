#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, when missing.
# usage: scripts/deps.sh [run|test]
set -euo pipefail

pkgs=(g++ cmake make pkg-config libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libgtk-3-dev libpng-dev zlib1g-dev libseccomp-dev libxml2-dev libx11-dev)
# msgfmt compiles the messages' catalogues (po/); xgettext checks them
pkgs+=(gettext)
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
  # the export's edges: FAT through FUSE (no hard links, no RENAME_NOREPLACE,
  # no O_TMPFILE), strace to see the folder synced, and a Japanese locale in
  # EUC-JP with glibc's Japanese messages
  pkgs+=(fuse3 fusefat dosfstools strace libc-l10n)
  # the locales' sources, for the Japanese locale the tests run in
  pkgs+=(locales)
  # the shared library's ABI compared with the dump of its first release
  # (abidw, abidiff)
  pkgs+=(abigail-tools)
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# the tests speak to the program in Japanese too: ja_JP.UTF-8 made from the
# locales' sources where no configured locale gives it
jalocale() {
  [ "${1:-run}" = test ] || return 0
  locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8' && return 0
  echo "making the locale ja_JP.UTF-8"
  $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
}

# the EUC-JP locale too, for the error box's reason in another charset
eucjp() {
  [ "${1:-run}" = test ] || return 0
  locale -a 2>/dev/null | grep -qix 'ja_JP.eucjp' && return 0
  echo "making the locale ja_JP.EUC-JP"
  $sudo localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP
}

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
jalocale "${1:-run}"
eucjp "${1:-run}"
