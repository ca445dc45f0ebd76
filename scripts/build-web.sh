#!/usr/bin/env bash
# Builds the browser version into build-web/ (or the folder given): lib3ds and libsquish from
# their Debian sources, three.js and the test tools from npm at the versions web/package-lock.json
# pins, the core library compiled by Debian's emscripten. The result is a static folder.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-web}
web/fetch-sources.sh
(cd web && npm ci --silent --no-audit --no-fund)
# Debian's emscripten runs its JavaScript tools with whichever node is first on PATH, which
# may not be Debian's: point it at Debian's node modules (acorn) either way.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S web -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$out"
