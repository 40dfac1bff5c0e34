#!/usr/bin/env bash
# runs every benchmark and rewrites the figures table of docs/PERFORMANCE.md
# between its markers (<!-- figures:begin --> and <!-- figures:end -->).
#   scripts/figures.sh            build (Release, build-bench/), run, rewrite
#   scripts/figures.sh --print    the same, the table on stdout, the file untouched
#   scripts/figures.sh [--print] bench_frame ...   those executables alone: in
#                                 the file only their tables are replaced
# JOBS=N builds with N jobs (all cores unless told). a benchmark that ends a
# row in error stops the run: such a row never reaches the table
# every executable named bench_* that bench/CMakeLists.txt builds is run, in
# name order, each as a table of its own: a new benchmark file needs no
# change here. bench_start wants a display and gets a private Xvfb; the
# others run on SDL's dummy drivers
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
print=0
[ "${1:-}" = --print ] && print=1 && shift
only="$*"

out=build-bench
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DMIRUTERA_BENCH=ON >/dev/null
targets=$(sed -n 's/^add_executable(\(bench_[A-Za-z0-9_]*\) .*/\1/p' bench/CMakeLists.txt | sort)
if [ -n "$only" ]; then
  for t in $only; do
    grep -qx "$t" <<<"$targets" || { echo "no benchmark executable $t (bench/CMakeLists.txt)" >&2; exit 1; }
  done
  targets=$only
fi
# shellcheck disable=SC2086
cmake --build "$out" -j"${JOBS:-$(nproc)}" --target $targets >/dev/null

tmp=$(mktemp -d)
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
if command -v Xvfb >/dev/null; then
  # shellcheck source=../tests/e2e/xvfb.sh
  . tests/e2e/xvfb.sh
  xvfb 1600x900x24 && export DISPLAY=":$(cat "$tmp/dpy")"
fi

table="$tmp/table.md"
{
  echo "Made by \`scripts/figures.sh\` on $(nproc) cores, $(date -u +%Y-%m-%d), Release build;"
  echo "one run each, so a figure moves with the machine's load. A benchmark's"
  echo "own comment (bench/*.cpp) says what it measures and what its arguments mean."
  for t in $targets; do
    echo
    echo "### $t"
    echo
    echo "| Benchmark | Time | CPU | Iterations | Counters |"
    echo "|---|---|---|---|---|"
    "$out/bench/$t" --benchmark_color=false 2>/dev/null | awk '
      /^-+$/ { body = 1; next }
      !body || $1 == "Benchmark" { next }
      $2 == "ERROR" { n = name($1); m = $0; sub(/^[^ ]+ +/, "", m); printf "| `%s` | — | — | — | %s |\n", n, m; next }
      NF < 6 || $3 !~ /^(ns|us|ms|s)$/ { next } # what a benchmark prints itself
      {
        c = ""
        for (i = 7; i <= NF; i++) c = c (c == "" ? "" : " ") $i
        printf "| `%s` | %s %s | %s %s | %s | %s |\n", name($1), $2, $3, $4, $5, $6, c
      }
      function name(n) { sub(/\/iterations:[0-9]+/, "", n); sub(/\/manual_time/, "", n); sub(/\/real_time/, "", n); return n }
    '
  done
} >"$table"

if grep -q 'ERROR OCCURRED' "$table"; then
  grep 'ERROR OCCURRED' "$table" >&2
  echo "a benchmark ended in error: fix its setup" >&2
  exit 1
fi

if [ "$print" = 1 ]; then
  cat "$table"
  exit 0
fi
doc=docs/PERFORMANCE.md
grep -q '^<!-- figures:begin -->$' "$doc" && grep -q '^<!-- figures:end -->$' "$doc" || {
  echo "$doc has no figures markers" >&2
  exit 1
}
if [ -z "$only" ]; then
  awk -v t="$table" '
    /^<!-- figures:begin -->$/ { print; while ((getline l < t) > 0) print l; skip = 1; next }
    /^<!-- figures:end -->$/ { skip = 0 }
    !skip
  ' "$doc" >"$tmp/doc.md"
else
  # within the markers, each "### NAME" table run now replaced by the new
  # one, and a new one's added at the end; the rest kept as it stands
  awk -v t="$table" '
    BEGIN {
      while ((getline l < t) > 0) {
        if (l ~ /^### /) { name = substr(l, 5); order[++n] = name }
        if (name != "") new[name] = new[name] l "\n"
      }
      for (k in new) { sub(/\n+$/, "\n", new[k]); new[k] = new[k] "\n" } # one blank line after each
    }
    /^<!-- figures:begin -->$/ { print; inside = 1; next }
    inside && /^<!-- figures:end -->$/ {
      for (i = 1; i <= n; i++) if (!(order[i] in done)) printf "%s", new[order[i]]
      inside = 0; cur = ""; print; next
    }
    inside && /^### / { cur = substr($0, 5); if (cur in new) { printf "%s", new[cur]; done[cur] = 1 } }
    inside && cur in new { next }
    { print }
  ' "$doc" >"$tmp/doc.md"
fi
cp "$tmp/doc.md" "$doc"
echo "$doc: figures rewritten"
