#!/usr/bin/env bash
# installs what is missing (Debian 12), builds and runs every test: the unit
# tests and the end-to-end test under Xvfb, then the unit tests again built
# with AddressSanitizer and UndefinedBehaviorSanitizer, the banded encoder's
# with ThreadSanitizer, and the fuzzing
# harnesses briefly when clang is installed
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)
# every tool is installed now: a test that would skip for a missing one fails
export MIRUTERA_NO_SKIP=1

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DMIRUTERA_BENCH=ON
cmake --build build -j"$jobs"
(cd build && ctest --no-tests=error --output-on-failure -j"$jobs")

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DMIRUTERA_SANITIZE=ON
cmake --build build-san -j"$jobs" --target unit fuzz_replays
(cd build-san && ctest --no-tests=error --output-on-failure -L 'unit|fuzz' -j"$jobs")

# the banded encoder's threads under ThreadSanitizer: its own test program
# alone, with a failing sink, failing rows and a stopping tick
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DMIRUTERA_TSAN=ON
cmake --build build-tsan -j"$jobs" --target unit_pngband
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --no-tests=error --output-on-failure -R '^PngBand\.' -j"$jobs")

# the libFuzzer harnesses, when clang is there: built, and each run for a
# few seconds from its seed corpus (new inputs go to a scratch folder)
if command -v clang++ >/dev/null; then
  cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIRUTERA_FUZZ=ON -DBUILD_TESTING=ON
  cmake --build build-fuzz -j"$jobs" --target fz_tenkai fz_tedit fz_utf8 fz_base64 fz_text fz_iload fz_mp
  for h in tenkai tedit utf8 base64 text iload mp; do
    rm -rf "build-fuzz/work-$h" && mkdir -p "build-fuzz/work-$h"
    build-fuzz/tests/fuzz/fz_$h -max_total_time=5 -timeout=30 -rss_limit_mb=4096 "build-fuzz/work-$h" tests/fuzz/corpus/$h
  done
fi
