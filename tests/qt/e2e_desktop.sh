#!/usr/bin/env bash
# The real program on a desktop that misbehaves, under a virtual X server with no window manager:
# - its HOME (a fresh one, with a QtProject.conf of another program in it) is left exactly as it
#   was after the folder chooser has been confirmed and cancelled and the window closed;
# - the window destroyed from outside (xdotool windowclose) ends the program with exit code 0, also
#   while the chooser or the error dialog is open; the chooser destroyed so is cancelled;
# - the X server going away ends the program at once.
# Usage: e2e_desktop.sh ZRUPDATE X11_CLOSE
set -euo pipefail
exe=$1 closer=$2
. "$(dirname "$0")/e2e_lib.sh"

# A home of the program's own, as a user's looks: settings of other programs in it. The runtime
# folder lies outside it, as on a desktop.
home="$work/home"
mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$work/runtime"
chmod 700 "$work/runtime"
printf '[FileDialog]\nhistory=file:///somewhere/else\nlastVisited=file:///somewhere/else\n' \
    >"$home/.config/QtProject.conf"
echo 'keep me' >"$home/.profile"
touch -d '2020-01-02 03:04:05' "$home/.config/QtProject.conf" "$home/.profile" "$home/.config" "$home"
# Every entry under HOME with its kind, size, mode, time and bytes' checksum.
home_state() {
    (cd "$home" && find . -printf '%y %s %m %T@ %p\n' | sort &&
        find . -type f -exec sha256sum {} + | sort)
}
home_state >"$work/home-before"

project="$work/proj"
target="$work/target"
mkdir -p "$project" "$target"
printf 'ueled\n' >"$target/t.pas"
cp "$exe" "$project/zrupdate"

# Starts the program with the home above and nothing of the caller's desktop; sets app_pid and,
# once its one window is up, wid, X and Y.
start_app() {
    (cd "$work" && exec env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$work/runtime" \
        LANG=C.UTF-8 QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=96 "$project/zrupdate" >>"$work/app.log" 2>&1) &
    app_pid=$!
    wait_for 200 windows_are 1 || fail "no window appeared"
    wid=$(xdotool search --onlyvisible --pid "$app_pid" | head -n1)
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    sleep 0.5
}
# The window of the program that is not the main window.
second_window() { xdotool search --onlyvisible --pid "$app_pid" | grep -vx "$wid" | head -n1; }
# "Project..." stands at 6,53, "Update Files" at 118,53; both are 80 by 22.
click_project() { xdotool mousemove $((X + 6 + 40)) $((Y + 53 + 11)) click 1; }
# Opens the chooser; sets dialog.
open_chooser() {
    click_project
    wait_for 100 windows_are 2 || fail "the chooser did not open ($1)"
    dialog=$(second_window)
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    sleep 0.3
}

start_xvfb

# 1. The chooser, confirmed and cancelled, then the window closed: HOME stays as it was.
start_app
open_chooser "confirm"
# The name field has the keyboard: the whole path, then Enter.
xdotool key ctrl+a
xdotool type --delay 5 "$target"
xdotool key Return
wait_for 100 windows_are 1 || fail "the chooser did not close on Enter"
open_chooser "cancel"
xdotool key Escape
wait_for 100 windows_are 1 || fail "the chooser did not close on Escape"
# The confirmed folder is the job's: its log names it.
click_update
sleep 0.5
xdotool mousemove $((X + 363)) $((Y + 300)) click 1
xdotool key ctrl+a
xdotool key ctrl+c
sleep 0.3
mapfile -t log < <(timeout 5 xclip -o -selection clipboard | tr -d '\r')
[ "${log[3]:-}" = "$target/t.pas updated." ] || { printf '%s\n' "${log[@]}" >&2; fail "the log does not name the chosen folder"; }
"$closer" "$wid" || fail "the close request could not be sent"
expect_exit "the close request" 100 0
home_state >"$work/home-after"
diff "$work/home-before" "$work/home-after" >&2 || fail "the program changed its HOME"

# 2. The window destroyed from outside ends the program with 0.
start_app
xdotool windowclose "$wid"
expect_exit "xdotool windowclose" 100 0

# 3. The chooser destroyed from outside is cancelled; the window stays and takes input again.
start_app
open_chooser "destroyed"
xdotool windowclose "$dialog"
wait_for 100 windows_are 1 || fail "the program did not go back to its one window"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended when its chooser was destroyed"
open_chooser "after a destroyed one"
# 4. ... and the window destroyed while the chooser is open still ends the program with 0.
xdotool windowclose "$wid"
expect_exit "xdotool windowclose with the chooser open" 100 0

# 5. The same while the error dialog is open (a directory among the units stops the job).
mkdir "$project/old.pas"
start_app
click_update
wait_for 100 windows_are 2 || fail "no error dialog"
xdotool windowclose "$wid"
expect_exit "xdotool windowclose with the error dialog open" 100 0
rmdir "$project/old.pas"
diff "$work/home-before" <(home_state) >&2 || fail "the program changed its HOME"

# 6. The X server goes away: the program ends at once (Qt reports the lost connection, exit code 1).
start_app
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
expect_exit "the X server went away" 50 1
grep -q "X11 connection broke" "$work/app.log" || fail "no word of the lost connection"

echo "--- program output:"
cat "$work/app.log"
echo "e2e desktop: HOME untouched, destroyed windows end or cancel, a lost display ends the program"
