#!/bin/sh
# the command line, with no display at all: --help and --version answer on
# stdout, anything else is one line on stderr and status 2; in English in
# the C locale, in Japanese in a Japanese one (TEXTDOMAINDIR names the
# build's catalogues)
# usage: cli.sh MIRUTERA MANPAGE   (exit 77: skipped)
bin=$1 man=$2
# the English answers whatever the caller's locale
export LC_ALL=C
unset LANGUAGE
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bad=0
# run WANT-STATUS WANT-STDOUT-FIRST-LINE WANT-STDERR ARG...
run() {
  st=$1 o=$2 e=$3
  shift 3
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$bin" "$@" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  got_o=$(head -n1 "$tmp/out")
  got_e=$(cat "$tmp/err")
  if [ "$rc" != "$st" ] || [ "$got_o" != "$o" ] || [ "$got_e" != "$e" ]; then
    echo "FAIL: mirutera $*: status $rc, stdout [$got_o], stderr [$got_e]"
    bad=1
  fi
}
run 0 "Usage: mirutera [--help | --version | FILE]" "" --help
run 0 "mirutera 1.0" "" --version
# the program is never a decoding helper, whatever the environment says
export NMLIB_CONFINE=helper
run 0 "mirutera 1.0" "" --version
unset NMLIB_CONFINE
run 2 "" "mirutera: unknown option '--foo' (try 'mirutera --help')" --foo
run 2 "" "mirutera: unexpected argument 'y' (try 'mirutera --help')" x y
# a drawing to open starts the editor, which finds no display; "--" ends
# the options, so what follows is the file; alone it starts the editor too
run 1 "" "mirutera: no display: DISPLAY and WAYLAND_DISPLAY are unset" x
run 1 "" "mirutera: no display: DISPLAY and WAYLAND_DISPLAY are unset" -- --help
run 1 "" "mirutera: no display: DISPLAY and WAYLAND_DISPLAY are unset" --
# the C locale's texts are plain ASCII, the help's too
for o in --help --version; do
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$bin" $o >"$tmp/out" 2>&1
  if grep -q '[^ -~]' "$tmp/out"; then
    echo "FAIL: mirutera $o in the C locale is not plain ASCII: $(grep '[^ -~]' "$tmp/out" | head -n3)"
    bad=1
  fi
done
grep -q '^Copyright (C) [0-9]* The Mirutera authors$' "$tmp/out" || { echo "FAIL: --version has no copyright line"; bad=1; }
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --help | grep -q '^Reporting bugs: ' || { echo "FAIL: --help says nothing of bugs"; bad=1; }

# in Japanese: LANG alone, and LC_MESSAGES over it
ja=$(locale -a 2>/dev/null | grep -ix 'ja_JP\.utf-\?8' | head -n1)
if [ -z "$ja" ]; then
  [ -n "${MIRUTERA_NO_SKIP:-}" ] && { echo "FAIL: no ja_JP.UTF-8 locale (scripts/deps.sh test makes it)"; exit 1; }
  echo "skipped: no ja_JP.UTF-8 locale (scripts/deps.sh test makes it)"
  exit 77
fi
unset LC_ALL
export LANG=$ja
run 2 "" "mirutera: 不明なオプション '--bogus' です（'mirutera --help' を参照）" --bogus
run 2 "" "mirutera: 余分な引数 'y' があります（'mirutera --help' を参照）" x y
run 0 "使い方: mirutera [--help | --version | ファイル]" "" --help
run 1 "" "mirutera: ディスプレイがありません: DISPLAY も WAYLAND_DISPLAY も設定されていません" --
LC_MESSAGES=C run 2 "" "mirutera: unknown option '--bogus' (try 'mirutera --help')" --bogus
# the help's key table in Japanese, and the version's first line as in English
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --help | grep -q '^  左 Shift + Space      始点を取り消す' ||
  { echo "FAIL: the Japanese --help lacks its key table"; bad=1; }
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --help | grep -q '^  Ctrl + Z              最後の変更を元に戻す' ||
  { echo "FAIL: the Japanese --help lacks the Ctrl keys"; bad=1; }
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --version | head -n1)" = "mirutera 1.0" ] ||
  { echo "FAIL: the Japanese --version's first line"; bad=1; }
# the same text in a terminal of another character set: EUC-JP, where made
euc=$(locale -a 2>/dev/null | grep -ix 'ja_JP\.eucjp' | head -n1)
if [ -n "$euc" ]; then
  LANG=$euc run 2 "" "$(printf '%s' "mirutera: 不明なオプション '--bogus' です（'mirutera --help' を参照）" | iconv -f UTF-8 -t EUC-JP)" --bogus
fi
export LC_ALL=C
# a text that cannot be written is a failure that says why
for o in --help --version; do
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$bin" $o >/dev/full 2>"$tmp/err"
  rc=$?
  got_e=$(cat "$tmp/err")
  if [ "$rc" != 1 ] || [ "$got_e" != "mirutera: write error: No space left on device" ]; then
    echo "FAIL: mirutera $o >/dev/full: status $rc, stderr [$got_e]"
    bad=1
  fi
done
# the manual page's synopsis offers the same options as the usage line
syn=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' "$man" | tr -d '\\')
for o in --help --version; do
  case $syn in *"$o"*) ;; *) echo "FAIL: the manual page's synopsis lacks $o"; bad=1 ;; esac
done
[ $bad -eq 0 ] && echo "ok: --help, --version, -- and wrong arguments without a display, in English and Japanese"
exit $bad
