#!/usr/bin/env bash
# Key and mouse bindings on the real window, read back from screenshots of the overlay lines
# and of the picture. Usage: bindings_test.sh TEST
. "$(dirname "$0")/lib.sh"

# The wide DDS quad: a flat rectangle in the middle of the view.
MODEL_AREA="160x90+240+195"
GRID_AREA="640x70+0+405"

open_viewer() {
    start_xvfb
    start_viewer "$SAMPLES_DIR/wide_256x128.dds"
    find_viewer_window
    wait_first_frame
    point_into_viewer
    # The overlay is written onto the window after the frame is presented: a screenshot can
    # fall between the two, so the start digests wait for all three lines' text.
    wait_until eval 'lines_drawn "$POS_LINE" && lines_drawn "$ROT_LINE" && lines_drawn "$TRAN_LINE"' ||
        fail "the overlay lines never appeared"
    BASE_POS=$(region "$POS_LINE")
    BASE_ROT=$(region "$ROT_LINE")
    BASE_TRAN=$(region "$TRAN_LINE")
}

# White text in an overlay line region of the last screenshot.
lines_drawn() { [ "$(count_pixels "$1" 'r > 200 && g > 200 && b > 200')" -gt 20 ]; }

# Line digests equal to the start view, except the one named. Polled: a screenshot taken
# between the frame and its overlay shows the lines blank.
others_unchanged() {
    local changed=$1
    [ "$changed" = POS ] || wait_until region_is "$POS_LINE" "$BASE_POS" || fail "POS line changed as well"
    [ "$changed" = ROT ] || wait_until region_is "$ROT_LINE" "$BASE_ROT" || fail "ROT line changed as well"
    [ "$changed" = TRAN ] || wait_until region_is "$TRAN_LINE" "$BASE_TRAN" || fail "TRAN line changed as well"
}

# $1 line name, $2 region, $3 its start digest, $4 key that changes it, $5 key that undoes it.
check_key_pair() {
    local name=$1 area=$2 base=$3 there=$4 back=$5
    keys "$there"
    wait_until eval 'region_is_not "$area" "$base" && lines_drawn "$area"' || fail "'$there' did not change the $name line"
    others_unchanged "$name"
    keys "$back"
    wait_until region_is "$area" "$base" || fail "'$back' did not bring the $name line back"
}

test_camera_keys() {
    open_viewer
    check_key_pair ROT "$ROT_LINE" "$BASE_ROT" Up Down
    check_key_pair ROT "$ROT_LINE" "$BASE_ROT" Left Right
    check_key_pair ROT "$ROT_LINE" "$BASE_ROT" z x
    check_key_pair TRAN "$TRAN_LINE" "$BASE_TRAN" a d
    check_key_pair TRAN "$TRAN_LINE" "$BASE_TRAN" w s
    check_key_pair TRAN "$TRAN_LINE" "$BASE_TRAN" o p
    check_key_pair POS "$POS_LINE" "$BASE_POS" c v
}

test_background_and_guides() {
    open_viewer
    keys b
    wait_until grey_is $BG_X $BG_Y 191 || fail "'b' gave background $(pixel $BG_X $BG_Y), expected 191"
    # 21 more presses wrap the index round to entry 2 again.
    keys b b b b b b b b b b b b b b b b b b b b b
    wait_until grey_is $BG_X $BG_Y 127 128 || fail "22 presses of 'b' gave $(pixel $BG_X $BG_Y)"

    [ "$(colour_count "$GRID_AREA")" -gt 1 ] || fail "no grid before 'g'"
    keys g
    wait_until eval '[ "$(colour_count "$GUIDE_LINES")" = 1 ]' || fail "'g' left overlay lines 2 to 5"
    [ "$(colour_count "$GRID_AREA")" = 1 ] || fail "'g' left the grid"
    [ "$(count_pixels "$LINE1" 'r < 60 && g > 150 && b > 150')" -gt 20 ] || fail "'g' removed the first line"
    keys g
    wait_until region_is "$ROT_LINE" "$BASE_ROT" || fail "second 'g' did not bring the lines back"
    [ "$(colour_count "$GRID_AREA")" -gt 1 ] || fail "second 'g' did not bring the grid back"
}

test_draw_modes() {
    open_viewer
    local wire solid
    wire=$(region "$MODEL_AREA")
    keys space
    wait_until region_is_not "$MODEL_AREA" "$wire" || fail "Space did not leave wireframe"
    solid=$(region "$MODEL_AREA")
    # Solid fills the quad: most of its middle is one colour that is not the background.
    [ "$(count_pixels "40x20+300+230" 'r != g || g != b || (r != 127 && r != 128)')" -gt 700 ] ||
        fail "solid mode does not fill the quad"
    keys space
    wait_until eval 'region_is_not "$MODEL_AREA" "$solid" && region_is_not "$MODEL_AREA" "$wire"' ||
        fail "second Space did not show bounding boxes"
    keys space
    wait_until region_is "$MODEL_AREA" "$wire" || fail "third Space did not return to wireframe"
}

# $1 button, $2 line name and region and start digest it must change.
check_drag() {
    local button=$1 name=$2 area=$3 base=$4
    # A short drag: a larger turn would swing grid lines through the overlay lines.
    timeout 10 xdotool mousemove 600 450 mousedown "$button" mousemove 603 447 mousemove 606 444 \
        mousemove 608 442 mouseup "$button" || fail "xdotool drag failed"
    wait_until eval 'region_is_not "$area" "$base" && lines_drawn "$area"' ||
        fail "drag with button $button did not change the $name line"
    others_unchanged "$name"
    keys Return
    wait_until region_is "$area" "$base" || fail "Return did not reset the $name line"
}

test_mouse_drags() {
    open_viewer
    check_drag 1 ROT "$ROT_LINE" "$BASE_ROT"
    check_drag 3 POS "$POS_LINE" "$BASE_POS"   # xdotool's 3 is the right button
    check_drag 2 TRAN "$TRAN_LINE" "$BASE_TRAN"
}

# The box draws itself on its own connection: xdotool's search does not list it, the tree does.
panel_id() {
    timeout 5 xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "OpenGL Info Panel".*/\1/p' | head -n 1
}
panel_gone() { [ -z "$(panel_id)" ]; }

open_panel() {
    timeout 5 xdotool mousemove 100 300 || fail "mousemove failed"
    keys i
    local deadline=$((SECONDS + 60))
    PANEL=$(panel_id)
    while [ -z "$PANEL" ]; do
        [ $SECONDS -lt $deadline ] || fail "'i' opened no information panel"
        sleep 0.05
        PANEL=$(panel_id)
    done
    eval "$(timeout 5 xdotool getwindowgeometry --shell "$PANEL")"
    PANEL_X=$X PANEL_Y=$Y PANEL_W=$WIDTH PANEL_H=$HEIGHT
}

# Six lines of light text on the box's dark face.
panel_drawn() {
    local shot="$WORK_DIR/panel.png"
    timeout 10 import -window "$PANEL" "$shot" 2>/dev/null || return 1
    local light dark
    light=$(SHOT="$shot" count_pixels "${PANEL_W}x$((PANEL_H / 2))+0+0" 'r > 180 && g > 180 && b > 180')
    dark=$(SHOT="$shot" count_pixels "${PANEL_W}x${PANEL_H}+0+0" 'r < 90 && g < 90 && b < 90')
    [ "$light" -gt 300 ] && [ "$dark" -gt 10000 ]
}

test_info_panel() {
    open_viewer
    timeout 5 xdotool mousemove 100 300 || fail "mousemove failed"
    screenshot
    local before
    before=$(region 640x480+0+0)
    open_panel
    # Centred over the viewer.
    [ $((PANEL_X + PANEL_W / 2 - 320)) -le 2 ] && [ $((320 - PANEL_X - PANEL_W / 2)) -le 2 ] ||
        fail "panel at x $PANEL_X, width $PANEL_W, not centred over the viewer"
    local deadline=$((SECONDS + 60))
    until panel_drawn; do
        [ $SECONDS -lt $deadline ] || fail "the panel shows no text"
        sleep 0.1
    done

    # While it is open the viewer takes no input: these go to the viewer under the pointer and
    # must be dropped, not handled once the box is gone.
    keys b Up
    # OK dismisses it; the viewer's picture is back, with the same figures as before.
    timeout 5 xdotool mousemove $((PANEL_X + PANEL_W / 2)) $((PANEL_Y + PANEL_H - 40)) click 1 ||
        fail "click failed"
    wait_until panel_gone || fail "OK did not close the panel"
    timeout 5 xdotool mousemove 100 300
    wait_until region_is 640x480+0+0 "$before" || fail "the viewer's picture changed under the panel"

    # Return, Escape and the window system's close dismiss it too; the viewer keeps running.
    local key
    for key in Return Escape; do
        open_panel
        timeout 5 xdotool windowfocus "$PANEL" key "$key" || fail "xdotool $key failed"
        wait_until panel_gone || fail "$key did not close the panel"
        kill -0 "$VIEWER_PID" || fail "the viewer ended with the panel ($key)"
    done
    open_panel
    timeout 5 "$X11_HELPER" close "$PANEL"
    wait_until panel_gone || fail "closing did not dismiss the panel"
    kill -0 "$VIEWER_PID" || fail "the viewer ended with the panel"
    # And input flows again.
    point_into_viewer
    keys b
    wait_until grey_is $BG_X $BG_Y 191 || fail "no input after the panel"
}

test_caps_lock() {
    open_viewer
    keys Caps_Lock
    # Letters do nothing; the arrow after them proves their events were handled.
    keys b a c z Up
    wait_until region_is_not "$ROT_LINE" "$BASE_ROT" || fail "Up did not work with Caps Lock on"
    grey_is $BG_X $BG_Y 127 128 || fail "'b' acted with Caps Lock on"
    region_is "$TRAN_LINE" "$BASE_TRAN" || fail "'a' acted with Caps Lock on"
    region_is "$POS_LINE" "$BASE_POS" || fail "'c' acted with Caps Lock on"
    # Digits, Space and Return still work.
    keys Return
    wait_until region_is "$ROT_LINE" "$BASE_ROT" || fail "Return did not work with Caps Lock on"
    keys Caps_Lock b
    wait_until grey_is $BG_X $BG_Y 191 || fail "'b' did not work after Caps Lock off"
}

# Digits and letters are the characters typed on the layout in use: on a French keyboard the
# unshifted 7/è key types 'è' (nothing), Shift with it types '7' (step x 4).
test_french_layout() {
    need_tools setxkbmap
    start_xvfb
    timeout 10 setxkbmap fr || skip "setxkbmap fr failed"
    start_viewer "$SAMPLES_DIR/wide_256x128.dds"
    find_viewer_window
    wait_first_frame
    point_into_viewer
    screenshot
    BASE_TRAN=$(region "$TRAN_LINE")
    # One step of 0.1 to the left, and four; Return puts the step and the model back.
    keys a
    wait_until region_is_not "$TRAN_LINE" "$BASE_TRAN" || fail "'a' did not move the model"
    local one four
    one=$(region "$TRAN_LINE")
    keys a a a
    wait_until region_is_not "$TRAN_LINE" "$one" || fail "'a a a' did not move the model"
    four=$(region "$TRAN_LINE")
    keys Return
    wait_until region_is "$TRAN_LINE" "$BASE_TRAN" || fail "Return did not reset"
    # 'è' leaves the step alone: one 'a' is one step.
    keys egrave a
    wait_until region_is "$TRAN_LINE" "$one" || fail "'è' changed the step"
    keys Return
    wait_until region_is "$TRAN_LINE" "$BASE_TRAN" || fail "Return did not reset"
    # Shift with the same key types '7': one 'a' is now four steps.
    keys shift+egrave a
    wait_until region_is "$TRAN_LINE" "$four" || fail "Shift+7/è ('7') did not multiply the step by 4"
}

run_test "$@"
