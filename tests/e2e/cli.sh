#!/bin/sh
# the command line, with no display at all: --help and --version answer on
# stdout, anything else is one line on stderr and status 2
# usage: cli.sh MIRUTERA MANPAGE
bin=$1 man=$2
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
[ $bad -eq 0 ] && echo "ok: --help, --version and wrong arguments without a display"
exit $bad
