#!/usr/bin/env bash
# Builds from scratch and runs the whole test suite: the normal build (unit and end-to-end
# tests under Xvfb, which the end-to-end tests start themselves), then an
# AddressSanitizer + UndefinedBehaviorSanitizer build of the headless tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build
tests/convert/install_validator.sh build/npm
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRELVIK_SANITIZE=ON -DTRELVIK_BENCH=OFF
ninja -C build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600 -LE e2e
