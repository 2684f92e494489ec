#!/usr/bin/env bash
# Installs what is missing, builds Lectorix with its tests and runs them all:
# the format check, every test (among them the Debian package, made with
# cpack and checked by its validators, dpkg and man), then the core and
# command-line tests again in a build with the address and
# undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts-common.sh
lectorix_install_missing
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
# Fails on any file that differs from .clang-format (`--target format` mends it).
if ! check=$(cmake --build build --target format-check 2>&1); then
  printf '%s\n' "$check" | grep 'error:' || printf '%s\n' "$check"
  echo "Unformatted code: run 'cmake --build build --target format'." >&2
  exit 1
fi
cmake --build build
(cd build && ctest --output-on-failure -j "$(nproc)" "$@")

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLECTORIX_SANITIZE=ON >/dev/null
cmake --build build-sanitize --target core_tests
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1
(cd build-sanitize && ctest --output-on-failure -j "$(nproc)" -L core "$@")
