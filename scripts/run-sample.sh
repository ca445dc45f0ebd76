#!/usr/bin/env bash
# Builds every program (the viewer, trelvik-info, trelvik-shot, trelvik-convert) and opens the
# viewer on a shipped sample. Uses the current X display, or starts
# Xvfb when there is none (then the window is only visible in screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Every program, whatever an earlier configuration of build/ turned off.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVIK_TESTS=OFF -DTRELVIK_BENCH=OFF \
  -DTRELVIK_VIEWER=ON -DTRELVIK_SHOT=ON
ninja -C build
for program in trelvik trelvik-info trelvik-shot trelvik-convert; do
  [ -x "build/$program" ] || { echo "run-sample: build/$program was not built" >&2; exit 1; }
done
echo "built build/trelvik, build/trelvik-info, build/trelvik-shot and build/trelvik-convert"
sample="${1:-samples/wide_256x128.dds}"
for preferred in samples/hut.ogf; do
  [ $# -eq 0 ] && [ -f "$preferred" ] && sample="$preferred"
done
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>/tmp/trelvik-display.$$ &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null' EXIT
  for _ in $(seq 50); do [ -s /tmp/trelvik-display.$$ ] && break; sleep 0.1; done
  export DISPLAY=":$(cat /tmp/trelvik-display.$$)"
  rm -f /tmp/trelvik-display.$$
  echo "no display: started Xvfb on $DISPLAY"
fi
echo "opening $sample (Escape closes it; Space for solid mode, then t for textures:"
echo "  scripts/run-sample.sh samples/textured-xray/gamedata/meshes/props/sign.ogf shows a textured model)"
build/trelvik "$sample"
