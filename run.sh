#!/usr/bin/env bash
# Installs what is missing, builds Lectorix and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts-common.sh
lectorix_install_missing
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target lectorix lectorix-cli lectorix-speak lectorix_resources
exec ./build-release/bin/lectorix "$@"
