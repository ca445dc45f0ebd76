#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build (unit and end-to-end tests under
# Xvfb, which the end-to-end tests start themselves), the Python package against it, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build of the headless tests. Every option a configuration needs
# is set here, so a build folder configured otherwise (scripts/run-sample.sh turns the tests
# off) is set back; a configuration that runs no test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELVIK_TESTS=ON -DTRELVIK_BENCH=ON -DTRELVIK_VIEWER=ON -DTRELVIK_SHOT=ON -DTRELVIK_SANITIZE=OFF -DTRELVIK_FUZZ=OFF
ninja -C build
tests/convert/install_validator.sh build/npm
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs" --timeout 300
scripts/python-test.sh build
scripts/package-test.sh build

# The browser version: built from the same sources, checked against the native build above
# (node's test runner; chromium headless for the page).
scripts/build-web.sh build-web
TRELVIK_NATIVE_BUILD=build TRELVIK_WEB_BUILD=build-web node --test web/tests/

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTRELVIK_TESTS=ON -DTRELVIK_BENCH=OFF -DTRELVIK_VIEWER=ON -DTRELVIK_SHOT=ON -DTRELVIK_SANITIZE=ON -DTRELVIK_FUZZ=OFF
ninja -C build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" --timeout 600 -LE e2e
