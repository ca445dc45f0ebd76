#!/usr/bin/env bash
# Installs the Khronos glTF validator (npm package gltf-validator) into FOLDER, by default
# build/npm, for the conversion tests; they skip while it is missing.
set -euo pipefail
folder=${1:-build/npm}
if [ -f "$folder/node_modules/gltf-validator/package.json" ]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi
mkdir -p "$folder"
npm install --silent --no-audit --no-fund --prefix "$folder" gltf-validator
