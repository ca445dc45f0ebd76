#!/usr/bin/env bash
# Start-up of the real viewer: console lines, exit codes, the window's title and first frame.
# Usage: viewer_test.sh TEST [ARGS]
. "$(dirname "$0")/lib.sh"

test_no_argument() {
    # No window is needed for the usage text: run it with no display at all.
    local code=0
    env -u DISPLAY "$TRELVIK" >"$WORK_DIR/stdout" 2>"$WORK_DIR/stderr" || code=$?
    [ "$code" = 1 ] || fail "exit code $code, expected 1"
    printf 'Quorvex [1.0.5.201312xx] by Vorek ...\n\nusage: trelvik meshfile.ext\nmeshfile.ext: xray ogf, object; 4aengine model, mesh; orion msh; ds2md; dds or 3ds\n' >"$WORK_DIR/expected"
    cmp -s "$WORK_DIR/expected" "$WORK_DIR/stdout" || fail "usage text differs: $(cat "$WORK_DIR/stdout")"
}

test_missing_file() {
    start_xvfb
    local path="$WORK_DIR/no such file.ogf"
    # The window lives only until the load fails, so watch for it being mapped.
    timeout 20 "$X11_HELPER" watch-map 15 >"$WORK_DIR/mapped" &
    local watcher=$!
    local deadline=$((SECONDS + 10))
    until grep -q ready "$WORK_DIR/mapped" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "map watcher did not start"
        sleep 0.05
    done
    start_viewer "$path"
    wait_viewer_exit
    [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE, expected 0"
    wait "$watcher" || fail "no window was shown"
    grep -qF "Quorvex 1.0.5.201312xx - [$path]" "$WORK_DIR/mapped" || fail "mapped window: $(cat "$WORK_DIR/mapped")"
    [ "$(cat "$WORK_DIR/stdout")" = "TRELVIK:model $path is bad." ] || fail "stdout: $(cat "$WORK_DIR/stdout")"
    [ "$(wc -l <"$WORK_DIR/stderr")" = 1 ] || fail "expected one reason line on stderr: $(cat "$WORK_DIR/stderr")"
}

# A sample's path made exactly $1 characters long with a run of slashes.
sample_path_of_length() {
    local name=wide_256x128.dds path="$SAMPLES_DIR"
    while [ $((${#path} + 1 + ${#name})) -lt "$1" ]; do path="$path/"; done
    echo "$path/$name"
}

# A path longer than the old 259-character buffer opens (the title is cut), and so does one
# of 4,095 characters, the most a path can have here; one more is refused with a reason.
test_long_path() {
    start_xvfb
    local path
    path=$(sample_path_of_length 300)
    [ -f "$path" ] && [ ${#path} = 300 ] || fail "the long path does not name the sample"
    start_viewer "$path"
    find_viewer_window
    wait_first_frame
    local title
    title=$(timeout 5 xdotool getwindowname "$VIEWER_WINDOW")
    [ ${#title} = 259 ] || fail "title of ${#title} characters: $title"
    [ "$title" = "$(printf '%s' "Quorvex 1.0.5.201312xx - [$path" | cut -c1-258)]" ] || fail "title: $title"
    timeout 5 "$X11_HELPER" close "$VIEWER_WINDOW" || fail "close request failed"
    wait_viewer_exit

    path=$(sample_path_of_length 4095)
    [ -f "$path" ] || fail "the longest path does not name the sample"
    start_viewer "$path"
    find_viewer_window
    wait_first_frame
    timeout 5 "$X11_HELPER" close "$VIEWER_WINDOW" || fail "close request failed"
    wait_viewer_exit
    [ "$EXIT_CODE" = 1 ] || fail "4095 characters: exit code $EXIT_CODE, expected 1"

    path=$(sample_path_of_length 4096)
    start_viewer "$path"
    wait_viewer_exit 60
    [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE, expected 0"
    [ "$(cat "$WORK_DIR/stdout")" = "TRELVIK:model $path is bad." ] || fail "stdout: $(head -c 300 "$WORK_DIR/stdout")"
    grep -q "longer than 4095 characters" "$WORK_DIR/stderr" || fail "stderr: $(cat "$WORK_DIR/stderr")"
}

# Title, grey background and the cyan first overlay line for model $1, then Escape (exit 0);
# a second run is closed by the window system (exit 1).
check_model_window() {
    local path=$1
    start_xvfb
    start_viewer "$path"
    find_viewer_window
    local title
    title=$(timeout 5 xdotool getwindowname "$VIEWER_WINDOW")
    [ "$title" = "Quorvex 1.0.5.201312xx - [$path]" ] || fail "title: $title"
    wait_first_frame
    local cyan
    cyan=$(count_pixels "$LINE1" 'r < 60 && g > 150 && b > 150 && g - r > 100')
    [ "$cyan" -gt 20 ] || fail "first overlay line has $cyan cyan pixels"
    local white
    white=$(count_pixels "$LINE2" 'r > 200 && g > 200 && b > 200')
    [ "$white" -gt 20 ] || fail "second overlay line has $white white pixels"
    point_into_viewer
    keys Escape
    wait_viewer_exit
    [ "$EXIT_CODE" = 0 ] || fail "Escape: exit code $EXIT_CODE, expected 0"

    start_viewer "$path"
    find_viewer_window
    wait_first_frame
    timeout 5 "$X11_HELPER" close "$VIEWER_WINDOW" || fail "close request failed"
    wait_viewer_exit
    [ "$EXIT_CODE" = 1 ] || fail "window closed: exit code $EXIT_CODE, expected 1"
}

test_empty_model() { check_model_window "$(empty_model_file)"; }
test_sample() { check_model_window "$SAMPLES_DIR/$1"; }

run_test "$@"
