#!/usr/bin/env bash
# Installs everything the build, the tests and the viewer need on Debian 12 (run as root).
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgl1-mesa-dev libglu1-mesa-dev libx11-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  lib3ds-dev nlohmann-json3-dev libpng-dev libosmesa6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils mesa-utils
  libsdl2-dev libcli11-dev libassimp-dev assimp-utils libstb-dev libsquish-dev
  openbox wmctrl lintian help2man bash-completion desktop-file-utils appstream xdg-utils
  shared-mime-info libglib2.0-bin file dpkg-dev fakeroot
  libfile-mimeinfo-perl libtinygltf-dev bubblewrap time
  zlib1g-dev libdeflate-dev blender
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
