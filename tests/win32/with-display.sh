#!/bin/sh
# Runs a Windows test executable under Wine with an X display: the one given in DISPLAY, or a
# private Xvfb server started for this run.
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run.sh"
if [ -n "${DISPLAY:-}" ]; then
    exec "$wine_run" "$@"
fi
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$fifo"
rm -f "$fifo"
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT INT TERM
DISPLAY=":$number" "$wine_run" "$@"
