#!/usr/bin/env bash
# Builds the browser version and serves it on 127.0.0.1 (PORT, default 8080) until Ctrl-C.
# The built folder (build-web/) is static: copy it to any web server as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build-web.sh build-web
exec node web/serve.mjs build-web "${PORT:-8080}"
