#!/usr/bin/env bash
# The viewer on a real X desktop: repaint after being covered, unmapped or minimised, a held
# key on a heavy model, the wheel, Home, reload, drop, the window class, console options.
# Usage: window_test.sh TEST   (MODEL_WRITER names the model file writer)
. "$(dirname "$0")/lib.sh"

MODEL_AREA="160x90+240+195"
WHOLE="640x480+0+0"
# The picture without the overlay lines, whose frame figure differs from frame to frame.
BELOW_OVERLAY="640x400+0+80"

open_sample() {
    start_xvfb
    start_viewer "${1:-$SAMPLES_DIR/wide_256x128.dds}"
    find_viewer_window
    wait_first_frame
    point_into_viewer
    screenshot
}

title_of_viewer() { timeout 5 xdotool getwindowname "$VIEWER_WINDOW"; }
title_is() { [ "$(title_of_viewer)" = "$1" ]; }
title_has() { title_of_viewer | grep -qF -- "$1"; }
stdout_has() { grep -qF -- "$1" "$WORK_DIR/stdout"; }

test_console_options() {
    local option code
    for option in --help -h; do
        code=0
        env -u DISPLAY "$TRELVIK" "$option" >"$WORK_DIR/stdout" 2>&1 || code=$?
        [ "$code" = 0 ] || fail "$option: exit code $code"
        head -n 3 "$WORK_DIR/stdout" | grep -q '^usage: trelvik meshfile.ext$' || fail "$option: $(cat "$WORK_DIR/stdout")"
        grep -q -- '--version' "$WORK_DIR/stdout" || fail "$option does not name --version"
    done
    code=0
    env -u DISPLAY "$TRELVIK" --version >"$WORK_DIR/stdout" 2>&1 || code=$?
    [ "$code" = 0 ] || fail "--version: exit code $code"
    grep -qx 'trelvik [0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*' "$WORK_DIR/stdout" || fail "--version: $(cat "$WORK_DIR/stdout")"
    # Without a display a file cannot be shown: a line that says so, exit code 1, at once (the
    # Wayland client library may say something of its own first).
    code=0
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$TRELVIK" "$SAMPLES_DIR/wide_256x128.dds" >"$WORK_DIR/stdout" \
        2>"$WORK_DIR/stderr" || code=$?
    [ "$code" = 1 ] || fail "no display: exit code $code"
    tail -n 1 "$WORK_DIR/stderr" | grep -q '^trelvik: cannot open a window: no display' ||
        fail "no display: $(cat "$WORK_DIR/stderr")"
}

# Control bytes in the path are shown as '?', so the failure line stays one line.
test_bad_path_one_line() {
    start_xvfb
    local path="$WORK_DIR/bad"$'\n'"name"$'\033'"[2J.ogf"
    printf 'not a model' >"$path"
    start_viewer "$path"
    wait_viewer_exit
    [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE, expected 0"
    [ "$(wc -l <"$WORK_DIR/stdout")" = 1 ] || fail "stdout is not one line: $(cat -v "$WORK_DIR/stdout")"
    [ "$(cat "$WORK_DIR/stdout")" = "TRELVIK:model $WORK_DIR/bad?name?[2J.ogf is bad." ] ||
        fail "stdout: $(cat -v "$WORK_DIR/stdout")"
    [ "$(wc -l <"$WORK_DIR/stderr")" = 1 ] || fail "stderr is not one line: $(cat -v "$WORK_DIR/stderr")"
}

test_window_class() {
    need_tools xprop
    open_sample
    local class
    class=$(timeout 5 xprop -id "$VIEWER_WINDOW" WM_CLASS)
    [ "$class" = 'WM_CLASS(STRING) = "trelvik", "trelvik"' ] || fail "$class"
}

# Another window over the viewer and gone again: the same pixels as before, overlay figures
# included, with no input in between.
test_cover_and_uncover() {
    open_sample
    local before
    before=$(region "$WHOLE")
    coproc COVER { "$X11_HELPER" cover 100 100 300 200; }
    local line=""
    read -r -t 60 line <&"${COVER[0]}" || true
    [ "$line" = mapped ] || fail "the covering window was not mapped"
    screenshot
    [ "$(count_pixels 300x200+100+100 'r == 0 && g == 0 && b == 0')" -gt 55000 ] || fail "the cover is not on screen"
    echo done >&"${COVER[1]}"
    wait "$COVER_PID"
    wait_until region_is "$WHOLE" "$before" || fail "the uncovered area was not repainted"
}

test_unmap_and_map() {
    open_sample
    local before
    before=$(region "$WHOLE")
    timeout 10 xdotool windowunmap --sync "$VIEWER_WINDOW" || fail "unmap failed"
    wait_until pixel_is $BG_X $BG_Y "0 0 0" || fail "the viewer is still on screen after unmapping"
    timeout 10 xdotool windowmap --sync "$VIEWER_WINDOW" || fail "map failed"
    wait_until region_is "$WHOLE" "$before" || fail "the mapped window is not repainted"
}

test_minimise_and_restore() {
    need_tools openbox wmctrl xprop
    start_xvfb
    openbox --sm-disable >"$WORK_DIR/openbox.log" 2>&1 &
    local wm=$!
    local deadline=$((SECONDS + 60))
    until timeout 5 wmctrl -m >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || fail "openbox did not start"
        sleep 0.05
    done
    start_viewer "$SAMPLES_DIR/wide_256x128.dds"
    find_viewer_window
    SHOT_WINDOW=$VIEWER_WINDOW
    wait_first_frame
    screenshot
    local before
    before=$(region "$WHOLE")
    timeout 10 xdotool windowminimize --sync "$VIEWER_WINDOW" || fail "minimise failed"
    deadline=$((SECONDS + 60))
    until timeout 5 xprop -id "$VIEWER_WINDOW" WM_STATE | grep -q 'Iconic'; do
        [ $SECONDS -lt $deadline ] || fail "the window was not minimised"
        sleep 0.05
    done
    timeout 10 wmctrl -i -a "$VIEWER_WINDOW" || fail "restore failed"
    wait_until region_is "$WHOLE" "$before" || fail "the restored window is not repainted"
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
}

now() { echo "$EPOCHREALTIME"; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# A key held over slow frames: the repeats that queued up are folded, so the picture stops
# changing within two frames of the release instead of working off every queued repeat.
test_held_key_stops() {
    local model="$WORK_DIR/heavy.msh"
    "$MODEL_WRITER" grid 2 "$model" || fail "cannot write the heavy model"
    open_sample "$model"
    # One frame, as seen from here: from a key to its picture.
    local base start frame
    base=$(region "$ROT_LINE")
    start=$(now)
    keys x
    wait_until region_is_not "$ROT_LINE" "$base" || fail "'x' did not turn the model"
    frame=$(seconds_between "$start" "$(now)")
    base=$(region "$ROT_LINE")

    timeout 10 xdotool keydown Up || fail "keydown failed"
    sleep 2
    timeout 10 xdotool keyup Up || fail "keyup failed"
    local released last current previous quiet
    released=$(now)
    last=$released
    previous=$base
    quiet=$(awk -v f="$frame" 'BEGIN { q = 4 * f; if (q < 2) q = 2; print q }')
    local deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        screenshot
        current=$(region "$ROT_LINE")
        if [ "$current" != "$previous" ]; then
            last=$(now)
            previous=$current
        fi
        at_most "$(seconds_between "$last" "$(now)")" "$quiet" || break
        sleep 0.05
    done
    [ "$previous" != "$base" ] || fail "holding Up did not turn the model"
    local after
    after=$(seconds_between "$released" "$last")
    at_most "$after" "$(awk -v f="$frame" 'BEGIN { print 2 * f + 0.5 }')" ||
        fail "the picture changed for $after s after the release (a frame takes about $frame s)"
    echo "frame about $frame s; last change $after s after the release"
}

# One notch is one step, as c and v are; several notches at once are as many steps.
test_wheel_zooms() {
    open_sample
    local base one three
    base=$(region "$POS_LINE")
    keys c
    wait_until region_is_not "$POS_LINE" "$base" || fail "'c' did not zoom"
    one=$(region "$POS_LINE")
    keys c c
    wait_until eval 'region_is_not "$POS_LINE" "$one"' || fail "'c c' did not zoom"
    three=$(region "$POS_LINE")
    keys Return
    wait_until region_is "$POS_LINE" "$base" || fail "Return did not reset"

    timeout 5 xdotool click 4 || fail "wheel failed"
    wait_until region_is "$POS_LINE" "$one" || fail "one notch away is not one step in"
    timeout 5 xdotool click 5 || fail "wheel failed"
    wait_until region_is "$POS_LINE" "$base" || fail "one notch back is not one step out"
    timeout 5 xdotool click --repeat 3 --delay 1 4 || fail "wheel failed"
    wait_until region_is "$POS_LINE" "$three" || fail "three notches are not three steps"
}

# The bounding box of what is drawn below the first overlay line, as "width height x y".
drawn_box() {
    timeout 10 convert "$SHOT" -crop 640x460+0+20 +repage -fuzz 3% -trim -format '%w %h %X %Y' info: 2>/dev/null
}

# Fills about 90% of the window in one direction, within it in the other, centred.
framed_well() {
    local w h x y
    read -r w h x y <<<"$(drawn_box)"
    [ -n "$y" ] || return 1
    x=${x#+} y=$((${y#+} + 20))
    awk -v w="$w" -v h="$h" -v x="$x" -v y="$y" 'BEGIN {
        fill = w / 640 > h / 480 ? w / 640 : h / 480
        cx = x + w / 2; cy = y + h / 2
        exit !(fill >= 0.85 && fill <= 0.95 && w <= 620 && h <= 470 && cx > 300 && cx < 340 && cy > 220 && cy < 260)
    }'
}

check_home() {
    local name=$1 size=$2 x=$3 y=$4 z=$5
    local model="$WORK_DIR/$name.msh"
    "$MODEL_WRITER" box "$size" "$x" "$y" "$z" "$model" || fail "cannot write the $name model"
    open_sample "$model"
    keys g
    wait_until eval '[ "$(colour_count "$GUIDE_LINES")" = 1 ]' || fail "'g' did not hide the guides"
    framed_well && fail "the $name model is framed before Home: $(drawn_box)"
    keys Home
    wait_until framed_well || fail "Home did not frame the $name model: $(drawn_box)"
    # Turning it keeps it whole on screen: the planes hold the model however it is turned.
    keys Left Left Left Left Left Left Left Left Left Left Up Up Up Up Up Up Up Up Up Up
    screenshot
    local w h
    read -r w h _ <<<"$(drawn_box)"
    [ "$w" -gt 400 ] && [ "$h" -gt 300 ] || fail "the turned $name model is cut: $(drawn_box)"
    keys Return
    wait_until eval '! framed_well' || fail "Return did not leave the framing"
    cleanup_viewer
}

cleanup_viewer() {
    kill "$VIEWER_PID" 2>/dev/null
    wait "$VIEWER_PID" 2>/dev/null
    VIEWER_PID=""
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
}

test_home_frames() {
    check_home tiny 0.001 0.002 -0.001 0.003     # 1 mm, inside the near plane at the start
    check_home huge 10000 3000 -2000 1000        # 10 km, around the camera at the start
}

# 'r' reads the file again: a changed file shows, a broken one keeps the model and says why.
test_reload() {
    local model="$WORK_DIR/model.dds"
    cp "$SAMPLES_DIR/wide_256x128.dds" "$model"
    open_sample "$model"
    local wide title
    wide=$(region "$MODEL_AREA")
    title=$(title_of_viewer)
    cp "$SAMPLES_DIR/tall_128x256.dds" "$model"
    keys r
    wait_until region_is_not "$MODEL_AREA" "$wide" || fail "'r' did not show the changed file"
    title_is "$title" || fail "title after reload: $(title_of_viewer)"
    local tall
    tall=$(region "$MODEL_AREA")

    printf 'DDS broken' >"$model"
    keys r
    local deadline=$((SECONDS + 60))
    until stdout_has "TRELVIK:model $model is bad."; do
        [ $SECONDS -lt $deadline ] || fail "no failure line: $(cat "$WORK_DIR/stdout")"
        sleep 0.05
    done
    wait_until title_has "cannot open [$model]:" || fail "title after a failed reload: $(title_of_viewer)"
    title_has "[$model] - " || fail "the title lost the current file: $(title_of_viewer)"
    [ -s "$WORK_DIR/stderr" ] || fail "no reason on stderr"
    screenshot
    region_is "$MODEL_AREA" "$tall" || fail "a failed reload changed the picture"
    kill -0 "$VIEWER_PID" || fail "a failed reload ended the viewer"

    cp "$SAMPLES_DIR/wide_256x128.dds" "$model"
    keys r
    wait_until region_is "$MODEL_AREA" "$wide" || fail "'r' after the repair did not show the file"
    title_is "$title" || fail "title after the repair: $(title_of_viewer)"
}

# After Home, 'r' fits the near and far planes to the file as it is now: a model that moved
# 3 units back is still shown (the planes Home fitted to the old one would cut it away).
test_reload_after_home() {
    local model="$WORK_DIR/moving.msh"
    "$MODEL_WRITER" box 1 0 0 0 "$model" || fail "cannot write the model"
    open_sample "$model"
    keys g
    wait_until eval '[ "$(colour_count "$GUIDE_LINES")" = 1 ]' || fail "'g' did not hide the guides"
    keys Home
    wait_until framed_well || fail "Home did not frame the model: $(drawn_box)"
    "$MODEL_WRITER" box 1 0 0 3 "$model" || fail "cannot rewrite the model"
    local before
    before=$(region "$WHOLE")
    keys r
    wait_until region_is_not "$WHOLE" "$before" || fail "'r' did not show the moved model"
    local w h
    read -r w h _ <<<"$(drawn_box)"
    [ "${w:-0}" -gt 20 ] && [ "${h:-0}" -gt 20 ] || fail "the moved model is not shown after 'r': $(drawn_box)"
}

# PageDown and PageUp walk the folder's model files in byte order, wrapping: a broken file
# keeps the model and says why, the next press goes on past it, and files that are not
# models (by their first bytes) are not counted.
test_browse() {
    local dir="$WORK_DIR/props"
    mkdir -p "$dir/sub"
    cp "$SAMPLES_DIR/wide_256x128.dds" "$dir/a wide.dds"
    printf 'DDS broken' >"$dir/b broken.dds"
    cp "$SAMPLES_DIR/tall_128x256.dds" "$dir/c tall"
    printf 'notes' >"$dir/d notes.txt"
    cp "$SAMPLES_DIR/tall_128x256.dds" "$dir/sub/e not walked.dds"
    open_sample "$dir/a wide.dds"
    local wide start_rot
    wide=$(region "$MODEL_AREA")
    start_rot=$(region "$ROT_LINE")
    keys Left Left
    wait_until region_is_not "$ROT_LINE" "$start_rot" || fail "Left did not turn the model"
    local turned turned_picture
    turned=$(region "$ROT_LINE")
    turned_picture=$(region "$MODEL_AREA")

    keys Next
    wait_until title_has "cannot open [$dir/b broken.dds]:" || fail "title after the broken file: $(title_of_viewer)"
    title_has "(2/3)" || fail "no position for the broken file: $(title_of_viewer)"
    stdout_has "TRELVIK:model $dir/b broken.dds is bad." || fail "stdout: $(cat "$WORK_DIR/stdout")"
    screenshot
    region_is "$MODEL_AREA" "$turned_picture" || fail "the broken file changed the picture"
    region_is "$ROT_LINE" "$turned" || fail "the broken file changed the camera"

    keys Next
    wait_until title_is "Quorvex 1.0.5.201312xx - [$dir/c tall] 3/3" || fail "title after PageDown: $(title_of_viewer)"
    wait_until region_is "$ROT_LINE" "$start_rot" || fail "the next file did not start from the start camera"
    region_is_not "$MODEL_AREA" "$wide" || fail "the next file is not shown"
    keys Next
    wait_until title_is "Quorvex 1.0.5.201312xx - [$dir/a wide.dds] 1/3" || fail "PageDown did not wrap: $(title_of_viewer)"
    wait_until region_is "$MODEL_AREA" "$wide" || fail "the first file is not shown again"
    keys Prior
    wait_until title_is "Quorvex 1.0.5.201312xx - [$dir/c tall] 3/3" || fail "PageUp did not wrap: $(title_of_viewer)"
    # 'r' keeps the position.
    keys r
    wait_until region_is_not "$MODEL_AREA" "$wide" || fail "'r' lost the file"
    title_is "Quorvex 1.0.5.201312xx - [$dir/c tall] 3/3" || fail "title after 'r': $(title_of_viewer)"
}

# F12 writes what the window shows into the pictures folder under a new name each time, and
# prints the trelvik-shot command line of the view.
test_capture() {
    export HOME="$WORK_DIR/home"
    mkdir -p "$HOME/.config" "$HOME/My Pictures"
    printf '# written by a test\nXDG_PICTURES_DIR="$HOME/My Pictures"\n' >"$HOME/.config/user-dirs.dirs"
    local model="$WORK_DIR/hut.ogf"
    cp "$SAMPLES_DIR/hut.ogf" "$model"
    open_sample "$model"
    # A view away from the start: solid and lit, turned, moved, zoomed, another background;
    # 'f' and '6' show only after a resize, so the picture keeps the old projection.
    keys space l Left Left Up c 7 a w f 6 b
    wait_until grey_is $BG_X $BG_Y 191 || fail "'b' did not change the background"
    local shown
    shown=$(region "$WHOLE")
    local first="$HOME/My Pictures/hut-001.png" second="$HOME/My Pictures/hut-002.png"
    keys F12
    wait_until title_has "saved $first" || fail "title after F12: $(title_of_viewer)"
    keys F12
    wait_until title_has "saved $second" || fail "title after the second F12: $(title_of_viewer)"
    local picture
    for picture in "$first" "$second"; do
        [ "$(timeout 10 convert "$picture" -depth 8 rgb:- | md5sum | cut -d' ' -f1)" = "$shown" ] ||
            fail "$picture is not what the window shows"
    done
    stdout_has "trelvik: saved $first" || fail "stdout: $(cat "$WORK_DIR/stdout")"
    local command
    command=$(grep -m 1 "^trelvik-shot $model hut.png --size 640x480 --mode solid --light 1 --background 3 " "$WORK_DIR/stdout") ||
        fail "no trelvik-shot line: $(cat "$WORK_DIR/stdout")"
    # The command draws the same view: the same pixels below the overlay lines.
    if [ -n "${TRELVIK_SHOT:-}" ]; then
        (cd "$WORK_DIR" && eval "\"\$TRELVIK_SHOT\" ${command#trelvik-shot }") || fail "the printed command failed: $command"
        local below="640x400+0+80"
        [ "$(timeout 10 convert "$WORK_DIR/hut.png" -crop "$below" +repage -depth 8 rgb:- | md5sum)" = \
            "$(timeout 10 convert "$first" -crop "$below" +repage -depth 8 rgb:- | md5sum)" ] ||
            fail "the printed command draws another view: $command"
    fi
    [ -z "$(find "$HOME" -name '.*' -newer "$model" ! -name .config)" ] || fail "a temporary file was left behind"
}

# Processor time the viewer has used, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$VIEWER_PID/stat"; }

wait_for_stdout() {  # text
    local deadline=$((SECONDS + 60))
    until stdout_has "$1"; do
        [ $SECONDS -lt $deadline ] || fail "stdout has no '$1': $(cat "$WORK_DIR/stdout")"
        sleep 0.05
    done
}

# Following: a file rewritten in place reloads by itself once the writer has closed it, or
# once it has been left alone while still open, keeping the camera; a broken write keeps the
# model and says why; waiting on the files costs no processor time.
test_follow_in_place() {
    local model="$WORK_DIR/model.dds"
    cp "$SAMPLES_DIR/wide_256x128.dds" "$model"
    open_sample "$model"
    local wide start_rot title
    wide=$(region "$MODEL_AREA")
    start_rot=$(region "$ROT_LINE")
    title=$(title_of_viewer)
    keys Left Left
    wait_until region_is_not "$ROT_LINE" "$start_rot" || fail "Left did not turn the model"
    local turned turned_wide
    turned=$(region "$ROT_LINE")
    turned_wide=$(region "$MODEL_AREA")

    local before
    before=$(cpu_ticks)
    sleep 2
    [ $(($(cpu_ticks) - before)) -le 1 ] || fail "the idle viewer used $(($(cpu_ticks) - before)) ticks in 2 s"

    cp "$SAMPLES_DIR/tall_128x256.dds" "$model"
    wait_until region_is_not "$MODEL_AREA" "$turned_wide" || fail "the rewritten file was not shown"
    region_is "$ROT_LINE" "$turned" || fail "following lost the camera"
    title_is "$title" || fail "title after following: $(title_of_viewer)"
    local turned_tall
    turned_tall=$(region "$MODEL_AREA")

    # A writer that keeps the file open: shown once it has stopped writing.
    exec 5<>"$model"
    cat "$SAMPLES_DIR/wide_256x128.dds" >&5
    wait_until region_is "$MODEL_AREA" "$turned_wide" || fail "a file written in place and left open was not shown"
    exec 5>&-

    printf 'DDS broken' >"$model"
    wait_for_stdout "TRELVIK:model $model is bad."
    wait_until title_has "cannot open [$model]:" || fail "title after a broken write: $(title_of_viewer)"
    screenshot
    region_is "$MODEL_AREA" "$turned_wide" || fail "a broken write changed the picture"
    cp "$SAMPLES_DIR/tall_128x256.dds" "$model"
    wait_until region_is "$MODEL_AREA" "$turned_tall" || fail "the repaired file was not shown"
    title_is "$title" || fail "title after the repair: $(title_of_viewer)"
}

# A file replaced by a rename (how many editors save) is followed, and so is the file that
# now has the name; 'u' stops following, the title says so, and 'u' again shows what changed.
test_follow_rename() {
    local model="$WORK_DIR/model.dds"
    cp "$SAMPLES_DIR/wide_256x128.dds" "$model"
    open_sample "$model"
    keys g
    wait_until eval '[ "$(colour_count "$GUIDE_LINES")" = 1 ]' || fail "'g' did not hide the guides"
    local wide title
    wide=$(region "$MODEL_AREA")
    title=$(title_of_viewer)
    cp "$SAMPLES_DIR/tall_128x256.dds" "$WORK_DIR/.model.dds.tmp"
    mv "$WORK_DIR/.model.dds.tmp" "$model"
    wait_until region_is_not "$MODEL_AREA" "$wide" || fail "the file replaced by a rename was not shown"
    local tall
    tall=$(region "$MODEL_AREA")
    cp "$SAMPLES_DIR/wide_256x128.dds" "$WORK_DIR/.model.dds.tmp"
    mv "$WORK_DIR/.model.dds.tmp" "$model"
    wait_until region_is "$MODEL_AREA" "$wide" || fail "the second rename was not shown"

    keys u
    wait_until title_is "$title not following changes" || fail "title after 'u': $(title_of_viewer)"
    cp "$SAMPLES_DIR/tall_128x256.dds" "$WORK_DIR/.model.dds.tmp"
    mv "$WORK_DIR/.model.dds.tmp" "$model"
    # Well past the time a followed change takes to show.
    sleep 1
    screenshot
    region_is "$MODEL_AREA" "$wide" || fail "a change was shown with following off"
    keys u
    wait_until region_is "$MODEL_AREA" "$tall" || fail "'u' did not show the change made meanwhile"
    title_is "$title" || fail "title after 'u' again: $(title_of_viewer)"
}

# A model's companion files and its textures, while they are shown, are followed too.
test_follow_companions() {
    local dynamic="$WORK_DIR/dynamic" xray="$WORK_DIR/xray"
    cp -r "$SAMPLES_DIR/dynamic" "$dynamic"
    cp -r "$SAMPLES_DIR/textured-xray" "$xray"
    open_sample "$dynamic/props/crate.model"
    local crate
    crate=$(region "$BELOW_OVERLAY")
    mv "$dynamic/props/crate_lid.mesh" "$WORK_DIR/lid.mesh"
    # A lid mesh that cannot be read leaves the crate without its lid.
    printf 'broken' >"$dynamic/props/crate_lid.mesh"
    wait_until region_is_not "$BELOW_OVERLAY" "$crate" || fail "a changed companion did not reload the model"
    mv "$WORK_DIR/lid.mesh" "$dynamic/props/crate_lid.mesh"
    wait_until region_is "$BELOW_OVERLAY" "$crate" || fail "the companion put back did not reload the model"
    cleanup_viewer

    local sign="$xray/gamedata/textures/props/sign_f.dds"
    open_sample "$xray/gamedata/meshes/props/sign.ogf"
    keys space t
    wait_until eval '[ "$(count_pixels 90x80+235+165 "r < 70 && g < 70 && b < 70")" -gt 150 ]' ||
        fail "'t' did not show the sign's texture"
    local textured
    textured=$(region "$BELOW_OVERLAY")
    cp "$xray/gamedata/textures/props/fence.dds" "$sign"
    wait_until region_is_not "$BELOW_OVERLAY" "$textured" || fail "a changed texture was not shown"
}

# A file dropped on the window replaces the model; a bad one keeps it and says why.
test_drop() {
    open_sample
    local wide start_rot
    wide=$(region "$MODEL_AREA")
    start_rot=$(region "$ROT_LINE")
    keys Left Left Left
    wait_until region_is_not "$ROT_LINE" "$start_rot" || fail "Left did not turn the model"
    local dropped="$WORK_DIR/tall copy #1.dds"
    cp "$SAMPLES_DIR/tall_128x256.dds" "$dropped"
    timeout 60 "$X11_HELPER" drop "$VIEWER_WINDOW" "$dropped" || fail "the drop did not finish"
    wait_until title_is "Quorvex 1.0.5.201312xx - [$dropped]" || fail "title after the drop: $(title_of_viewer)"
    wait_until region_is_not "$MODEL_AREA" "$wide" || fail "the dropped file is not shown"
    # Another file starts from the start camera.
    wait_until region_is "$ROT_LINE" "$start_rot" || fail "the dropped file did not start from the start camera"
    local tall
    tall=$(region "$MODEL_AREA")

    local bad="$WORK_DIR/not a model.ogf"
    printf 'nothing' >"$bad"
    timeout 60 "$X11_HELPER" drop "$VIEWER_WINDOW" "$bad" || fail "the second drop did not finish"
    wait_until title_has "cannot open [$bad]:" || fail "title after a bad drop: $(title_of_viewer)"
    title_has "[$dropped] - " || fail "the title lost the current file: $(title_of_viewer)"
    stdout_has "TRELVIK:model $bad is bad." || fail "stdout: $(cat "$WORK_DIR/stdout")"
    screenshot
    region_is "$MODEL_AREA" "$tall" || fail "a bad drop changed the picture"
    kill -0 "$VIEWER_PID" || fail "a bad drop ended the viewer"
}

# Processor time the viewer has used, in clock ticks.
viewer_ticks() { awk '{ print $14 + $15 }' "/proc/$VIEWER_PID/stat"; }
MOTION_LINE="400x10+8+74"
motion_line_drawn() { [ "$(colour_count "$MOTION_LINE")" -gt 1 ]; }
# More than $1 pixels of the bones' colour.
bones_drawn() { [ "$(count_pixels "$WHOLE" "r == 255 && g == 160 && b == 0")" -gt "$1" ]; }

# A model with a skeleton and a motion file of its name beside it: 'm' plays the motion (the
# sixth line's frame moves on with no input), 'm' again pauses it, and then the paused viewer
# draws nothing and uses no processor time; 'k' draws the bones over the model.
test_motion_play() {
    local fixtures="$SHARED_DIR/fixtures/skeleton"
    [ -f "$fixtures/test_fmt_omf.object" ] && [ -f "$fixtures/test_fmt.omf" ] || skip "no skeleton fixtures in $fixtures"
    "$TRELVIK_INFO" --skeleton "$fixtures/test_fmt_omf.object" >/dev/null 2>&1 ||
        skip "this build reads no skeletons (trelvik-info --skeleton)"
    cp "$fixtures/test_fmt_omf.object" "$WORK_DIR/rig.object"
    cp "$fixtures/test_fmt.omf" "$WORK_DIR/rig.omf"
    open_sample "$WORK_DIR/rig.object"
    wait_until motion_line_drawn || fail "no motion line for a model with motions"
    local stopped
    stopped=$(region "$MOTION_LINE")

    keys m
    wait_until region_is_not "$MOTION_LINE" "$stopped" || fail "'m' did not start the motion"
    local first
    first=$(region "$MOTION_LINE")
    # Frames keep coming without a key or a move.
    wait_until region_is_not "$MOTION_LINE" "$first" || fail "the motion did not go on by itself"

    keys m
    # Paused: the line settles, then stays as it is.
    local settled="" current
    local deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        screenshot
        current=$(region "$WHOLE")
        [ "$current" = "$settled" ] && break
        settled=$current
        sleep 0.3
    done
    [ "$current" = "$settled" ] || fail "the picture did not settle after pausing"
    local before after
    before=$(viewer_ticks)
    sleep 1.5
    after=$(viewer_ticks)
    screenshot
    region_is "$WHOLE" "$settled" || fail "a paused viewer still draws"
    [ $((after - before)) -le 3 ] || fail "a paused viewer used $((after - before)) ticks in 1.5 s"

    local plain
    plain=$(count_pixels "$WHOLE" "r == 255 && g == 160 && b == 0")
    keys k
    wait_until bones_drawn "$((plain + 10))" || fail "'k' drew no bones"
}

# A 3DS file's keyframer is a motion too: the line is drawn and 'm' plays it.
test_motion_play_3ds() {
    local fixture="$SHARED_DIR/fixtures/3ds/CameraRollAnimWithChildObject.3ds"
    [ -f "$fixture" ] || skip "no 3DS fixtures in $SHARED_DIR/fixtures"
    cp "$fixture" "$WORK_DIR/keyframed.3ds"
    open_sample "$WORK_DIR/keyframed.3ds"
    wait_until motion_line_drawn || fail "no motion line for a 3DS file with a keyframer"
    local stopped
    stopped=$(region "$MOTION_LINE")
    keys m
    wait_until region_is_not "$MOTION_LINE" "$stopped" || fail "'m' did not start the keyframer's motion"
}

run_test "$@"
