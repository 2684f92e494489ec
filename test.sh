#!/usr/bin/env bash
# Installs what is missing, builds Lectorix with its tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts-common.sh
lectorix_install_missing
export QT_QPA_PLATFORM=offscreen
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build
cd build
ctest --output-on-failure -j "$(nproc)" "$@"
