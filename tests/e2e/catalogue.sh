#!/bin/sh
# every message the sources hand to gettext has its translation in each
# catalogue of po/, none fuzzy, each with the same printf directives
# usage: catalogue.sh SRCDIR SOURCE...
src=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
for t in xgettext msgcmp msgfmt; do
  command -v $t >/dev/null || { echo "FAIL: $t is missing (package gettext)"; exit 1; }
done
cd "$src" || exit 1
xgettext --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=gettext -o "$tmp/mirutera.pot" "$@" || { echo "FAIL: xgettext"; exit 1; }
n=$(grep -c '^msgid ' "$tmp/mirutera.pot")
bad=0
for po in po/*.po; do
  msgfmt --check -o /dev/null "$po" || { echo "FAIL: msgfmt --check $po"; bad=1; }
  msgcmp "$po" "$tmp/mirutera.pot" || { echo "FAIL: $po lacks translations of the sources' messages"; bad=1; }
  fz=$(grep -c '^#,.*fuzzy' "$po")
  [ "$fz" -eq 0 ] || { echo "FAIL: $po has $fz fuzzy entries"; bad=1; }
done
# the messages themselves are the C locale's: plain ASCII
if grep '^msgid\|^"' "$tmp/mirutera.pot" | grep -v '^"Content-Type' | grep -q '[^ -~]'; then
  echo "FAIL: a message in the sources is not ASCII: $(grep '[^ -~]' "$tmp/mirutera.pot" | head -n3)"
  bad=1
fi
[ $bad -eq 0 ] && echo "ok: $((n - 1)) messages, each translated in $(ls po/*.po | wc -l) catalogue(s)"
exit $bad
