#!/usr/bin/env bash
# installs what is missing (Debian 12), builds and runs every test: the unit
# tests and the end-to-end test under Xvfb (and these two once more in a
# Japanese locale), then the unit tests again built
# with AddressSanitizer and UndefinedBehaviorSanitizer, the banded encoder's
# with ThreadSanitizer, the unit tests built by clang, and the fuzzing
# harnesses briefly when clang is installed. builds write to log files; the run ends with one line counting
# every test case and harness
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)
# every tool is installed now: a test that would skip for a missing one fails
export MIRUTERA_NO_SKIP=1
passed=0 failed=0 skipped=0

# quiet LOG CMD...: CMD's output into LOG; its compiler warnings shown, and
# on failure the log's end, and the run stops (nothing left to count)
quiet() {
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  # the compilers' own words, which the log is searched for, are English
  if ! LC_ALL=C "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "FAILED: $* (log: $log)"
    exit 1
  fi
  grep 'warning:' "$log" || true
}
# tests DIR CTEST-ARGS...: ctest in DIR (in the locale inlocale's env sets,
# and into the log ctestlog names, when given), its cases added to the totals from
# its own summary: "N% tests passed, F tests failed out of T", and the
# skipped ones it lists as not run
tests() {
  local dir=$1 log=$1/${ctestlog:-ctest.log} rc=0 sum t f s
  shift
  # shellcheck disable=SC2086 # inlocale: env and its words, or nothing
  (cd "$dir" && ${inlocale:-} ctest --no-tests=error --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$log" || rc=$?
  sum=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -n1)
  if [ -z "$sum" ]; then
    echo "FAILED: ctest in $dir gave no summary (status $rc)"
    failed=$((failed + 1))
    return
  fi
  read -r f t <<<"$sum"
  s=$(grep -cE '^[[:space:]]*[0-9]+ - .* \((Skipped|Disabled)\)$' "$log" || true)
  passed=$((passed + t - f - s)) failed=$((failed + f)) skipped=$((skipped + s))
  # a failure ctest did not count as a test's own still fails the run
  [ "$rc" -eq 0 ] || [ "$f" -gt 0 ] || failed=$((failed + 1))
}

quiet build/configure.log cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DMIRUTERA_BENCH=ON
quiet build/build.log cmake --build build -j"$jobs"
tests build
# the unit and end-to-end tests once more in Japanese, as many users run
# them: what a test reads must not hang on the language the tools speak
inlocale="env -u LC_ALL -u LANGUAGE LANG=ja_JP.UTF-8" ctestlog=ctest-ja.log tests build -L 'unit|e2e'

quiet build-san/configure.log cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DMIRUTERA_SANITIZE=ON
quiet build-san/build.log cmake --build build-san -j"$jobs" --target unit fuzz_replays
tests build-san -L 'unit|fuzz'

# the banded encoder's threads under ThreadSanitizer: its own test program
# alone, with a failing sink, failing rows and a stopping tick
quiet build-tsan/configure.log cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DMIRUTERA_TSAN=ON
quiet build-tsan/build.log cmake --build build-tsan -j"$jobs" --target unit_pngband
TSAN_OPTIONS=halt_on_error=1 tests build-tsan -R '^PngBand\.'

# the unit tests built by clang as well (installed by deps.sh test), so the
# code stays within what both compilers take; the editor is built too, the
# end-to-end tests are left to the first build
quiet build-clang/configure.log cmake -S . -B build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
quiet build-clang/build.log cmake --build build-clang -j"$jobs" --target unit unit_pngband mirutera
tests build-clang -L unit

# the libFuzzer harnesses, when clang is there: built, and each run for a
# few seconds from its seed corpus (new inputs and any crash go to a scratch
# folder), its output in a log and one line here
if command -v clang++ >/dev/null; then
  quiet build-fuzz/configure.log cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRUTERA_FUZZ=ON -DBUILD_TESTING=ON
  quiet build-fuzz/build.log cmake --build build-fuzz -j"$jobs" --target fuzzers
  while read -r h; do
    [ -n "$h" ] || continue
    w=build-fuzz/work-$h log=build-fuzz/fz_$h.log
    rm -rf "$w" && mkdir -p "$w"
    t0=$(date +%s)
    res=ok
    build-fuzz/tests/fuzz/fz_$h -max_total_time=5 -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$w/" \
      "$w" "tests/fuzz/corpus/$h" >"$log" 2>&1 || res=FAILED
    runs=$(sed -n 's/^Done \([0-9]*\) runs in .*/\1/p' "$log")
    [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$log" | tail -n1 | tr -d '#')
    printf 'fuzz %-8s %9s runs in %2d s: %s (log: %s)\n' "$h" "${runs:-0}" $(($(date +%s) - t0)) "$res" "$log"
    if [ "$res" = ok ]; then
      passed=$((passed + 1))
    else
      tail -n 30 "$log"
      failed=$((failed + 1))
    fi
  done <build-fuzz/tests/fuzz/harnesses
fi

echo "$passed passed, $failed failed$([ "$skipped" -eq 0 ] || echo ", $skipped skipped")"
[ "$failed" -eq 0 ]
