#!/usr/bin/env bash
# Installs everything the build, the tests and the viewer need on Debian 12 (run as root).
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgl1-mesa-dev libglu1-mesa-dev libx11-dev libxrender-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  lib3ds-dev nlohmann-json3-dev libpng-dev libosmesa6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils x11-xkb-utils mesa-utils
  libsdl2-dev libcli11-dev libassimp-dev assimp-utils libstb-dev libsquish-dev
  openbox wmctrl lintian bash-completion desktop-file-utils appstream xdg-utils
  shared-mime-info libglib2.0-bin file dpkg-dev fakeroot
  libfile-mimeinfo-perl libtinygltf-dev bubblewrap time
  emscripten chromium blender zlib1g-dev libdeflate-dev
  python3-dev python3-venv python3-pip python3-setuptools python3-wheel python3-skbuild pybind11-dev
  python3-numpy python3-pytest python3-dask python3-distributed python3-pandas
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # Another apt or dpkg (an unattended upgrade, a second build) may hold the lock; wait for it
  # rather than fail at once.
  lock=(-o DPkg::Lock::Timeout=600)
  # That timeout covers dpkg's lock, not the package lists' one that update takes: retry
  # while another update holds it.
  log=$(mktemp)
  for attempt in $(seq 120); do
    if $SUDO apt-get "${lock[@]}" update -qq 2>"$log"; then
      break
    fi
    if ! grep -q 'lists/lock' "$log" || [ "$attempt" -eq 120 ]; then
      cat "$log" >&2
      rm -f "$log"
      exit 1
    fi
    [ "$attempt" -eq 1 ] && echo "install-deps: waiting for another apt to release the package lists" >&2
    sleep 5
  done
  cat "$log" >&2
  rm -f "$log"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
