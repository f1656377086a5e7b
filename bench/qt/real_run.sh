# Drives the real program for the benchmark scripts (sourced, not run). The program is a copy of
# the Release executable inside the folder it updates, so that it starts with that folder as its
# target; it runs under a virtual X server with no window manager, "Update Files" is clicked with
# xdotool, and the time from the click to the last file put in place is taken by await_saves.
#   real_start_x                      starts Xvfb on a free display (stopped at exit)
#   real_run EXE DIR COUNT            one run on DIR, which holds COUNT matching files; prints
#                                     "seconds peak-KiB" (peak resident memory of the program)
#   real_idle EXE DIR                 the program's peak resident memory when nothing is clicked

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wait_for.sh"

real_start_x() {
    real_tmp=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$real_tmp/display" 2>"$real_tmp/xvfb.log" &
    real_xvfb=$!
    trap 'kill "$real_xvfb" 2>/dev/null || true; rm -rf "$real_tmp"' EXIT
    wait_for 100 test -s "$real_tmp/display" || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$real_tmp/display")"
}

# Starts EXE copied into DIR; sets real_timer (the /usr/bin/time process), real_app and real_wid.
real_launch() {
    local exe=$1 dir=$2
    cp "$exe" "$dir/zrupdate"
    (cd "$real_tmp" && exec env -u QT_QPA_PLATFORM QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=96 \
        /usr/bin/time -f "%M" -o "$real_tmp/peak" "$dir/zrupdate" >>"$real_tmp/app.log" 2>&1) &
    real_timer=$!
    wait_for 200 eval 'real_app=$(pgrep -P "$real_timer" -x zrupdate)' || { echo "no program" >&2; return 1; }
    wait_for 200 eval 'real_wid=$(xdotool search --onlyvisible --pid "$real_app" 2>/dev/null | head -n1); [ -n "$real_wid" ]' ||
        { echo "no window appeared" >&2; return 1; }
    sleep 0.3
}

# Ends the program and prints its peak resident memory in KiB.
real_quit() {
    kill -TERM "$real_app" 2>/dev/null || true
    wait "$real_timer" 2>/dev/null || true
    # time writes the figure as it ends; now and then the wait above returns before that.
    wait_for 50 grep -qE '^[0-9]+$' "$real_tmp/peak" || true
    rm -f "$2/zrupdate"
    tail -n1 "$real_tmp/peak"
}

real_run() {
    local exe=$1 dir=$2 count=$3 x y t m
    real_launch "$exe" "$dir" || return 1
    eval "$(xdotool getwindowgeometry --shell "$real_wid")"
    # "Update Files" stands at 118,53 and is 80 by 22.
    t=$("$real_await" "$dir" "$count" xdotool mousemove $((X + 158)) $((Y + 64)) click 1) ||
        { real_quit "$exe" "$dir" >/dev/null; echo "the program did not save its files" >&2; return 1; }
    # The log's last lines come after the last save; give the window a moment to write them.
    sleep 0.2
    m=$(real_quit "$exe" "$dir")
    [[ "$t $m" =~ ^[0-9.]+\ [0-9]+$ ]] || { echo "no measurement of the program ($t $m)" >&2; return 1; }
    echo "$t $m"
}

real_idle() {
    real_launch "$1" "$2"
    real_quit "$1" "$2"
}
