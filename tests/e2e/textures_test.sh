#!/usr/bin/env bash
# The viewer's 't' key on a textured sample: solid mode shows the material colours, 't'
# shows the textures (the sign's dark letter), 't' again brings the same colours back, and
# the textures never reach the wireframe. Usage: textures_test.sh TEST
. "$(dirname "$0")/lib.sh"

# The sign, left of the middle in the start view, and the dark letter on it.
SIGN_AREA="90x80+235+165"
dark_texels() { count_pixels "$SIGN_AREA" 'r < 70 && g < 70 && b < 70'; }

test_toggle() {
    start_xvfb
    start_viewer "$SAMPLES_DIR/textured-xray/gamedata/meshes/props/sign.ogf"
    find_viewer_window
    wait_first_frame
    point_into_viewer
    local wire solid
    screenshot
    wire=$(region "$SIGN_AREA")
    # Textures are opt-in: wireframe is untouched by 't'.
    keys t
    sleep 0.3
    screenshot
    region_is "$SIGN_AREA" "$wire" || fail "'t' changed the wireframe picture"
    keys t space
    wait_until region_is_not "$SIGN_AREA" "$wire" || fail "Space did not leave wireframe"
    solid=$(region "$SIGN_AREA")
    [ "$(dark_texels)" -lt 20 ] || fail "the untextured sign already shows a dark letter"
    keys t
    wait_until eval '[ "$(dark_texels)" -gt 150 ]' || fail "'t' did not show the sign's texture ($(dark_texels) dark pixels)"
    keys t
    wait_until region_is "$SIGN_AREA" "$solid" || fail "a second 't' did not bring the plain colours back"
}

run_test "$@"
