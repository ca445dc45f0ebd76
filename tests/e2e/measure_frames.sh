#!/usr/bin/env bash
# Frame times of the DDS sample and of a large generated model in every draw mode, under a
# private Xvfb (llvmpipe). Prints the figures; fails only when a frame cannot be drawn.
# Usage: measure_frames.sh [full]   (ctest runs the quick form; "full" gives the figures of
# BENCHMARKS.md: 16 meshes of 256 x 256 vertices, 1,048,576 vertices, 2,080,800 triangles).
. "$(dirname "$0")/lib.sh"

test_frame_times() {
    local meshes=2 grid=128
    [ "${1:-}" = full ] && meshes=16 grid=256
    start_xvfb
    timeout 120 "$FRAME_PROBE" "$SAMPLES_DIR/wide_256x128.dds" || fail "DDS quad frames"
    timeout 300 "$FRAME_PROBE" --generated "$meshes" "$grid" --frames 10 || fail "large model frames"
}

# The figure is the frame's, from before the clear to after the swap, and the overlay is
# written on the window after the swap.
test_frame_figure() {
    start_xvfb
    timeout 120 "$FRAME_PROBE" "$SAMPLES_DIR/wide_256x128.dds" --frames 20 --check || fail "frame figure or order"
}

case "${1:-}" in
figure) run_test frame_figure ;;
*) run_test frame_times "$@" ;;
esac
