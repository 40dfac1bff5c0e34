#!/usr/bin/env bash
# installs what is missing (Debian 12), builds and runs every test: the unit
# tests and the end-to-end test under Xvfb, then the unit tests again built
# with AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRUTERA_TESTS=ON
cmake --build build -j"$jobs"
(cd build && ctest --no-tests=error --output-on-failure -j"$jobs")

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DMIRUTERA_TESTS=ON -DMIRUTERA_BENCH=OFF -DMIRUTERA_SANITIZE=ON
cmake --build build-san -j"$jobs" --target unit
(cd build-san && ctest --no-tests=error --output-on-failure -L unit -j"$jobs")
