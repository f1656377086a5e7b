#!/usr/bin/env bash
# The real program as a user has it: a copy of the executable placed in a project folder,
# started under a virtual X server with no window manager, "Update Files" clicked with the mouse,
# the log copied out with Ctrl+A, Ctrl+C and the clipboard, every file's bytes compared, then the
# window closed the way a close box does it. Then a directory named old.pas: the error dialog,
# its text copied out, Escape keeping the window, and in a second start Abort ending it with 0.
# Usage: e2e_update.sh ZRUPDATE X11_CLOSE ARTIFACT_DIR
set -euo pipefail
exe=$1 closer=$2 artifacts=$3
mkdir -p "$artifacts"
. "$(dirname "$0")/e2e_lib.sh"

# The project folder: a backslash, a blank and a non-ASCII letter in its name, files of the four
# kinds in several encodings and line-end styles, and files that no pass takes. Beside it the
# folder that a backslash separator would name, with a unit that must stay as it is.
fixture="$work/w\\b Ä"
decoy="$work/w/b Ä"
mkdir -p "$fixture" "$decoy"
printf 'ueled\n' >"$decoy/unit1.pas"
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

start_xvfb

# Copies what has the keyboard focus (the log pane after a click in it) and prints the clipboard.
copy_out() {
    xdotool key ctrl+a
    xdotool key ctrl+c
    sleep 0.3
    timeout 5 xclip -o -selection clipboard
}
# Checks that the array log holds, from index $1, a run's first six lines: the project files
# and the form file, one pass each, so in a fixed order.
check_head() {
    local want=("Projektdateien:" "$fixture/alpha.zrpr updated." "$fixture/beta.ppr updated." ""
        "Formulare und Units:" "$fixture/Main.FRM updated.")
    [ "$(printf '%s\n' "${log[@]:$1:6}")" = "$(printf '%s\n' "${want[@]}")" ]
}
# Checks a whole run from index $1: its head, both units in the folder's order, the end.
check_run() {
    local i=$1 units want_units
    units=$(printf '%s\n' "${log[@]:$((i + 6)):2}" | sort)
    want_units=$(printf '%s\n' "$fixture/unit1.pas updated." "$fixture/unit2.pas updated.")
    check_head "$i" && [ "$units" = "$want_units" ] && [ "${log[$((i + 8))]}" = "" ] &&
        [ "${log[$((i + 9))]}" = "Done!" ]
}

start_app "$fixture/zrupdate"
[ "$(xdotool getwindowname "$wid")" = "zrupdate" ] || fail "caption is '$(xdotool getwindowname "$wid")'"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$X,$Y,$WIDTH,$HEIGHT" = "315,257,726,545" ] || fail "window at $X,$Y size ${WIDTH}x$HEIGHT"
sleep 1

click_update
sleep 0.5
import -window "$wid" "$artifacts/e2e-window.png" || echo "(no screenshot)" >&2
# The log pane fills the window below 84.
xdotool mousemove $((X + 363)) $((Y + 300)) click 1
copy_out >"$work/clip.txt" || fail "nothing on the clipboard"
import -window root "$artifacts/e2e-xvfb.png" || echo "(no screenshot)" >&2

# The log: heading, one line per file (its path as built, then " updated."), the second
# heading, the units in the order the folder gives them, and the closing line.
grep -q $'\r\n' "$work/clip.txt" || fail "the log's lines are not joined by CR LF"
[ "$(tail -c1 "$work/clip.txt")" = "!" ] || fail "the log does not end with Done!"
mapfile -t log < <(tr -d '\r' <"$work/clip.txt")
if [ "${#log[@]}" -ne 10 ] || ! check_run 0; then
    cat -A "$work/clip.txt" >&2
    fail "the log differs"
fi
for f in alpha.zrpr beta.ppr Main.FRM unit1.pas unit2.pas notes.txt unit3.pas.bak; do
    cmp "$expected/$f" "$fixture/$f" || fail "$f differs from what was expected"
done
[ "$(cat "$decoy/unit1.pas")" = ueled ] || fail "a file outside the chosen folder was rewritten"

# A directory among the units stops the second run with the error dialog, a second window.
mkdir "$fixture/old.pas"
click_update
wait_for 100 windows_are 2 || fail "no error dialog"
dialog=$(xdotool search --onlyvisible --pid "$app_pid" | grep -vx "$wid" | head -n1)
[ "$(xdotool getwindowname "$dialog")" = "zrupdate" ] || fail "dialog title '$(xdotool getwindowname "$dialog")'"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
import -window root "$artifacts/e2e-xvfb-error.png" || echo "(no screenshot)" >&2
# The dialog copies its title, text (the message with its full stop, an empty line, the two
# fixed lines) and buttons with Ctrl+C.
xdotool key ctrl+c
sleep 0.3
timeout 5 xclip -o -selection clipboard >"$work/dialog.txt" || fail "the dialog's text could not be copied"
tr -d '\r' <"$work/dialog.txt" >"$work/dialog-lf.txt"
mapfile -t copied <"$work/dialog-lf.txt"
[ "${#copied[@]}" -eq 10 ] && [ "${copied[0]}" = "[Window Title]" ] && [ "${copied[1]}" = "zrupdate" ] &&
    [ "${copied[3]}" = "[Content]" ] && [[ "${copied[4]}" == "Unable to open file \"$fixture/old.pas\": "*. ]] &&
    [ "${copied[5]}" = "" ] && [ "${copied[6]}" = "Press OK to ignore and risk data corruption." ] &&
    [ "${copied[7]}" = "Press Abort to kill the program." ] && [ "${copied[9]}" = "[OK] [Abort]" ] ||
    { cat "$work/dialog.txt" >&2; fail "the dialog's text differs"; }

# Escape answers as OK: the dialog goes, the window stays with both logs, the second one partial.
xdotool key Escape
wait_for 50 windows_are 1 || fail "the dialog did not close on Escape"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended on Escape"
xdotool mousemove $((X + 363)) $((Y + 300)) click 1
mapfile -t log < <(copy_out | tr -d '\r')
# The units before old.pas in the folder's order, if any, each have their line.
units_ok=true
for line in "${log[@]:16}"; do
    [ "$line" = "$fixture/unit1.pas updated." ] || [ "$line" = "$fixture/unit2.pas updated." ] || units_ok=false
done
[ "${#log[@]}" -ge 16 ] && [ "${#log[@]}" -le 18 ] && check_run 0 && check_head 10 && $units_ok ||
    { printf '%s\n' "${log[@]}" >&2; fail "the log after the failed run differs"; }
for f in alpha.zrpr beta.ppr Main.FRM unit1.pas unit2.pas notes.txt unit3.pas.bak; do
    cmp "$expected/$f" "$fixture/$f" || fail "$f differs after the failed run"
done

# Closing the window ends the program with exit code 0.
"$closer" "$wid" || fail "the close request could not be sent"
expect_exit "the close request" 100 0

# A second start: the same failure, answered with Abort (Tab moves to it), ends with 0.
start_app "$fixture/zrupdate"
sleep 0.5
click_update
wait_for 100 windows_are 2 || fail "no error dialog in the second start"
dialog=$(xdotool search --onlyvisible --pid "$app_pid" | grep -vx "$wid" | head -n1)
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key Tab Return
expect_exit "Abort" 100 0
echo "e2e: logs, files, dialog and exit codes as expected; screenshots in $artifacts"
