#!/usr/bin/env bash
# scripts/python-test.sh BUILD: the Python package's tests. Makes a venv over Debian's Python
# and its packages (BUILD/venv; the python3 first on PATH may be another build whose venvs do
# not see them), installs ./python into it with nothing fetched, and runs pytest against
# BUILD's trelvik-info and trelvik-convert. No test collected is a failure of the set-up.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
venv=$build/venv
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
# The extension's own build of the core library: as many jobs as cores, at most 8.
jobs=$(nproc)
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$((jobs < 8 ? jobs : 8))} \
  "$venv/bin/pip" install --quiet --no-build-isolation --no-index --no-deps ./python
status=0
TRELVIK_BUILD=$build "$venv/bin/python" -m pytest -q -p no:cacheprovider python/tests || status=$?
if [ "$status" -eq 5 ]; then
  echo "python-test: pytest collected no tests" >&2
  exit 1
fi
exit "$status"
