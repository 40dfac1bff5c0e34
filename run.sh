#!/usr/bin/env bash
# installs what is missing (Debian 12), builds and starts the editor
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target mirutera catalogues
# the messages' catalogues of this build, not an installed one's
TEXTDOMAINDIR=${TEXTDOMAINDIR:-$PWD/build/locale} exec build/mirutera "$@"
