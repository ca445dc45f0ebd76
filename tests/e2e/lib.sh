# Harness for driving the real viewer under a private Xvfb. Sourced by the test scripts.
# Every wait has a deadline and every external X tool runs under `timeout`, so a hung
# viewer or X server fails the test instead of hanging ctest.
#
# Environment (set by CMake): TRELVIK (viewer binary), X11_HELPER, SAMPLES_DIR.

set -u

E2E_SKIP=77
WORK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/trelvik-e2e.XXXXXX")
XVFB_PID=""
VIEWER_PID=""
VIEWER_WINDOW=""
SHOT="$WORK_DIR/shot.png"

cleanup() {
    if [ -n "$VIEWER_PID" ] && kill -0 "$VIEWER_PID" 2>/dev/null; then kill "$VIEWER_PID" 2>/dev/null; fi
    wait "$VIEWER_PID" 2>/dev/null
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    rm -rf "$WORK_DIR"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$SHOT" ] && [ -n "${E2E_KEEP_SHOTS:-}" ]; then cp "$SHOT" "$E2E_KEEP_SHOTS/failed-$$.png"; fi
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit "$E2E_SKIP"
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
}

# A fresh X server on a free display (-displayfd picks it and reports it once the server
# accepts connections); DISPLAY points at it afterwards. -noreset: a server whose last client
# leaves resets and refuses connections for a moment, which would catch the next viewer run.
start_xvfb() {
    need_tools Xvfb xdotool import convert timeout
    local numberFile="$WORK_DIR/display"
    : >"$numberFile"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$numberFile" >"$WORK_DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local deadline=$((SECONDS + 60))
    while ! grep -q '[0-9]' "$numberFile" 2>/dev/null; do
        kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WORK_DIR/xvfb.log")"
        [ $SECONDS -lt $deadline ] || fail "Xvfb did not report a display"
        sleep 0.02
    done
    export DISPLAY=":$(tr -dc '0-9' <"$numberFile")"
}

# Starts the viewer on $1 in the background; stdout and stderr go to files.
start_viewer() {
    "$TRELVIK" "$@" >"$WORK_DIR/stdout" 2>"$WORK_DIR/stderr" &
    VIEWER_PID=$!
}

# Id of the first visible window whose name matches the regular expression $1, waiting up
# to $2 seconds (default 60); "" when none appears. Polls: `search --sync` has no deadline.
find_window() {
    local deadline=$((SECONDS + ${2:-60})) found
    while :; do
        found=$(timeout 5 xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        if [ -n "$found" ] || [ $SECONDS -ge $deadline ]; then
            echo "$found"
            return
        fi
        sleep 0.05
    done
}

# Waits for the viewer's window and stores its id in VIEWER_WINDOW.
find_viewer_window() {
    VIEWER_WINDOW=$(find_window '^Quorvex ')
    if [ -z "$VIEWER_WINDOW" ]; then
        local state=running
        kill -0 "$VIEWER_PID" 2>/dev/null || state=ended
        local xstate=running; kill -0 "$XVFB_PID" 2>/dev/null || xstate=ended
        fail "no viewer window appeared on $DISPLAY (Xvfb $xstate: $(tr "\n" " " <"$WORK_DIR/xvfb.log"); viewer $state; windows: $(timeout 5 xdotool search --name . 2>&1 | tr '\n' ' '); stderr: $(cat "$WORK_DIR/stderr"))"
    fi
}

# Waits for the viewer to end within $1 seconds (default 60); its exit code goes to EXIT_CODE.
EXIT_CODE=""
wait_viewer_exit() {
    local deadline=$((SECONDS + ${1:-60}))
    while kill -0 "$VIEWER_PID" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "viewer did not exit"
        sleep 0.05
    done
    EXIT_CODE=0
    wait "$VIEWER_PID" || EXIT_CODE=$?
    VIEWER_PID=""
}

# Keys go to the window under the pointer when no window manager runs.
point_into_viewer() {
    timeout 5 xdotool mousemove 600 450 || fail "xdotool mousemove failed"
}

keys() {
    timeout 10 xdotool key --delay 20 "$@" || fail "xdotool key $* failed"
}

# One grab of the viewer's 640x480 at the top-left of the screen; with SHOT_WINDOW set (a
# window manager places the window), that window itself.
grab() {
    if [ -n "${SHOT_WINDOW:-}" ]; then
        timeout 10 import -window "$SHOT_WINDOW" "$1" 2>/dev/null || fail "screenshot of $SHOT_WINDOW failed"
        return
    fi
    timeout 10 import -window root -crop 640x480+0+0 +repage "$1" 2>/dev/null || fail "screenshot failed"
}

# A settled picture: the overlay is written onto the window just after each frame is
# presented, so one grab can fall between the two. Two equal grabs in a row are a settled
# window; a picture that keeps changing (a held key) is taken as the last grab after a few tries.
screenshot() {
    local again="$SHOT.again.png" tries=0
    grab "$SHOT"
    while [ $tries -lt 10 ]; do
        grab "$again"
        if cmp -s <(convert "$SHOT" -depth 8 rgb:- 2>/dev/null) <(convert "$again" -depth 8 rgb:- 2>/dev/null); then
            break
        fi
        mv -f "$again" "$SHOT"
        tries=$((tries + 1))
    done
    rm -f "$again"
}

# "r g b" of pixel ($1, $2) of the last screenshot.
pixel() {
    timeout 10 convert "$SHOT" -crop "1x1+$1+$2" +repage -depth 8 txt:- |
        sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}

# A digest of region WxH+X+Y of the last screenshot.
region() {
    timeout 10 convert "$SHOT" -crop "$1" +repage -depth 8 rgb:- | md5sum | cut -d' ' -f1
}

# Count of pixels in region $1 whose colour satisfies the awk condition $2 over r, g, b.
count_pixels() {
    timeout 10 convert "$SHOT" -crop "$1" +repage -depth 8 txt:- |
        sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk "{ r = \$1; g = \$2; b = \$3; if ($2) n++ } END { print n + 0 }"
}

# Number of distinct colours in region $1.
colour_count() {
    timeout 10 convert "$SHOT" -crop "$1" +repage -unique-colors -depth 8 txt:- | grep -c '^[0-9]'
}

# Takes screenshots until the shell condition "$@" holds, for at most 60 seconds: a loaded
# machine is slow, not wrong.
wait_until() {
    local deadline=$((SECONDS + 60))
    while :; do
        screenshot
        if "$@"; then return 0; fi
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

pixel_is() {  # x y "r g b"
    [ "$(pixel "$1" "$2")" = "$3" ]
}
grey_is() {  # x y level...: the pixel is grey at one of the levels
    local p
    p=$(pixel "$1" "$2")
    local x=$1 y=$2
    shift 2
    local level
    for level in "$@"; do [ "$p" = "$level $level $level" ] && return 0; done
    return 1
}
region_is() { [ "$(region "$1")" = "$2" ]; }
region_is_not() { [ "$(region "$1")" != "$2" ]; }

# Background probe: right of the Y axis, above the grid, clear of the overlay.
BG_X=600
BG_Y=100

# The first frame of a loaded model: grey background (0.5 rounds to 127 or 128).
wait_first_frame() {
    wait_until grey_is $BG_X $BG_Y 127 128 || fail "first frame not grey at ($BG_X,$BG_Y): $(pixel $BG_X $BG_Y)"
}

# Overlay line regions (top edges 8, 24, 44, 54, 64 at x = 8; 9-pixel text).
LINE1="300x10+8+8"
LINE2="400x12+8+24"
POS_LINE="300x10+8+44"
ROT_LINE="300x10+8+54"
TRAN_LINE="300x10+8+64"
GUIDE_LINES="400x52+8+22"

# The (1, 5) header: the driver's empty Model.
empty_model_file() {
    local file="$WORK_DIR/empty_1_5.bin"
    printf '\001\000\000\000\005\000\000\000' >"$file"
    echo "$file"
}

# Runs the test function named $1 (the scripts' tests are functions test_NAME).
run_test() {
    local name=$1
    shift
    declare -F "test_$name" >/dev/null || { echo "no test $name" >&2; exit 2; }
    "test_$name" "$@"
    echo "PASS: $name"
}
