# What the end-to-end scripts share: a scratch folder, a virtual X server with no window
# manager, the program started from a folder of its own, and waiting for windows and exits.
# Sourced by a script that has set -euo pipefail.

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
    [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ ! -s "$work/app.log" ] || { echo "--- program output:" >&2; cat "$work/app.log" >&2; }
    exit 1
}
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wait_for.sh"
# Starts a virtual X server on a free display and points DISPLAY at it.
start_xvfb() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$work/display")"
}
# Starts the program at $1 (a copy placed in its project folder), with the shell commands in
# $2 run before it (a limit, say); sets app_pid and, once its one window is up, wid, X and Y.
start_app() {
    (cd "$work" && eval "${2:-}" && exec env -u QT_QPA_PLATFORM QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=96 \
        "$1" >>"$work/app.log" 2>&1) &
    app_pid=$!
    wait_for 200 windows_are 1 || fail "no window appeared"
    wid=$(xdotool search --onlyvisible --pid "$app_pid" | head -n1)
    eval "$(xdotool getwindowgeometry --shell "$wid")"
}
windows_are() { [ "$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)" -eq "$1" ]; }
# Waits up to $2 tenths of a second for the program to end after $1; fails unless it ends with
# exit status $3.
expect_exit() {
    wait_for "$2" eval '! kill -0 "$app_pid" 2>/dev/null' || fail "the program is still running after $1"
    local rc=0
    wait "$app_pid" || rc=$?
    app_pid=""
    [ "$rc" -eq "$3" ] || fail "exit status $rc after $1"
}
# "Update Files" stands at 118,53 and is 80 by 22.
click_update() { xdotool mousemove $((X + 118 + 40)) $((Y + 53 + 11)) click 1; }
