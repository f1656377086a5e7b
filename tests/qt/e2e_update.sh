#!/usr/bin/env bash
# One run of the real program as a user has it: a copy of the executable placed in a project
# folder, started under a virtual X server with no window manager, "Update Files" clicked with
# the mouse, the log copied out with Ctrl+A, Ctrl+C and the clipboard, every file's bytes
# compared, then the window closed the way a close box does it.
# Usage: e2e_update.sh ZRUPDATE X11_CLOSE ARTIFACT_DIR
set -euo pipefail
exe=$1 closer=$2 artifacts=$3
mkdir -p "$artifacts"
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
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local n=$1
    shift
    until "$@"; do
        n=$((n - 1))
        [ "$n" -gt 0 ] || return 1
        sleep 0.1
    done
}

# The project folder: a blank and a non-ASCII letter in its name, files of the four kinds in
# several encodings and line-end styles, and files that no pass takes.
fixture="$work/Projekt Ä"
mkdir "$fixture"
utf16() { printf '\xff\xfe'; printf "$1" | iconv -f UTF-8 -t UTF-16LE; }
printf 'uses kq_BGRAuecontrols, kq_BGRAuecontrols;\nend.' >"$fixture/alpha.zrpr"
printf 'KQ_BGRAUECONTROLS\r\nkq_BGRAuecontrols\r\n' >"$fixture/beta.ppr"
printf 'object Led1: TuELED\rend\r' >"$fixture/Main.FRM"
printf '\xef\xbb\xbfuses ueled;\nvar L: TuELED; { \xc3\xa4 }\n' >"$fixture/unit1.pas"
utf16 'unit ueled;\r\n// TuELED \xe2\x82\xac' >"$fixture/unit2.pas"
printf 'ueled TuELED kq_BGRAuecontrols\n' >"$fixture/notes.txt"
printf 'ueled\n' >"$fixture/unit3.pas.bak"
cp -p "$fixture/notes.txt" "$fixture/unit3.pas.bak" "$work/"

expected="$work/expected"
mkdir "$expected"
printf 'uses kq_BGRAextra, kq_BGRAextra;\r\nend.\r\n' >"$expected/alpha.zrpr"
printf 'KQ_BGRAUECONTROLS\r\nkq_BGRAextra\r\n' >"$expected/beta.ppr"
printf 'object Led1: TbgraLedEx\r\nend\r\n' >"$expected/Main.FRM"
printf '\xef\xbb\xbfuses bgraExLed;\r\nvar L: TbgraLedEx; { \xc3\xa4 }\r\n' >"$expected/unit1.pas"
utf16 'unit bgraExLed;\r\n// TbgraLedEx \xe2\x82\xac\r\n' >"$expected/unit2.pas"
cp -p "$work/notes.txt" "$work/unit3.pas.bak" "$expected/"

cp "$exe" "$fixture/zrupdate"

# A virtual X server on a free display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

(cd "$work" && exec env -u QT_QPA_PLATFORM QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=96 \
    "$fixture/zrupdate" >"$work/app.log" 2>&1) &
app_pid=$!

find_window() { wid=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n1) && [ -n "$wid" ]; }
wait_for 200 find_window || fail "no window appeared"
count=$(xdotool search --onlyvisible --pid "$app_pid" | wc -l)
[ "$count" -eq 1 ] || fail "$count windows instead of one"
[ "$(xdotool getwindowname "$wid")" = "zrupdate" ] || fail "caption is '$(xdotool getwindowname "$wid")'"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$X,$Y,$WIDTH,$HEIGHT" = "315,257,726,545" ] || fail "window at $X,$Y size ${WIDTH}x$HEIGHT"
sleep 1

# "Update Files" stands at 118,53 and is 80 by 22; the log pane fills the window below 84.
xdotool mousemove $((X + 118 + 40)) $((Y + 53 + 11)) click 1
sleep 0.5
xdotool mousemove $((X + 363)) $((Y + 300)) click 1
xdotool key ctrl+a
xdotool key ctrl+c
sleep 0.3
import -window root "$artifacts/e2e-xvfb.png" || echo "(no screenshot)" >&2
timeout 5 xclip -o -selection clipboard >"$work/clip.txt" || fail "nothing on the clipboard"

# The log: heading, one line per file (its path as built, then " updated."), the second
# heading, the units in the order the folder gives them, and the closing line.
tr -d '\r' <"$work/clip.txt" >"$work/log.txt"
grep -q $'\r\n' "$work/clip.txt" || fail "the log's lines are not joined by CR LF"
mapfile -t log <"$work/log.txt"
[ "$(tail -c1 "$work/clip.txt")" = "!" ] || fail "the log does not end with Done!"
want=("Projektdateien:" "$fixture\\alpha.zrpr updated." "$fixture\\beta.ppr updated." ""
      "Formulare und Units:" "$fixture\\Main.FRM updated.")
units=$(printf '%s\n' "${log[@]:6:2}" | sort)
want_units=$(printf '%s\n' "$fixture\\unit1.pas updated." "$fixture\\unit2.pas updated.")
if [ "${#log[@]}" -ne 10 ] || [ "$(printf '%s\n' "${log[@]:0:6}")" != "$(printf '%s\n' "${want[@]}")" ] ||
    [ "$units" != "$want_units" ] || [ "${log[8]}" != "" ] || [ "${log[9]}" != "Done!" ]; then
    echo "--- log as copied:" >&2
    cat -A "$work/clip.txt" >&2
    fail "the log differs"
fi

for f in alpha.zrpr beta.ppr Main.FRM unit1.pas unit2.pas notes.txt unit3.pas.bak; do
    cmp "$expected/$f" "$fixture/$f" || fail "$f differs from what was expected"
done

# Closing the window ends the program with exit code 0.
"$closer" "$wid" || fail "the close request could not be sent"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program is still running after the close request"
rc=0
wait "$app_pid" || rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc after closing"
echo "e2e: log, files and exit code as expected; screenshot $artifacts/e2e-xvfb.png"
