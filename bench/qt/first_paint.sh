#!/usr/bin/env bash
# Runs the first-paint probe N times (default 20) offscreen and under Xvfb; prints min/median/max.
# Usage: first_paint.sh PROBE [N]
set -euo pipefail
probe=$1 n=${2:-20}
export QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=96
[ -x "$probe" ] || { echo "no probe at $probe (bash scripts/bench-update.sh or scripts/bench-rewrite.sh builds it)" >&2; exit 1; }
# Prints the figures; fails when no run gave one.
stats() {
    sort -n | awk '{a[NR]=$1} END {
        if (NR == 0) { print "no measurement" > "/dev/stderr"; exit 1 }
        printf "min %.1f  median %.1f  max %.1f ms (%d runs)\n", a[1], a[int((NR+1)/2)], a[NR], NR }'
}
run() { for _ in $(seq "$n"); do "$probe" 2>/dev/null | awk '/first paint/ {print $3}'; done; }
echo -n "offscreen: "
QT_QPA_PLATFORM=offscreen run | stats
echo -n "Xvfb:      "
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$(declare -f run); probe='$probe' n=$n; run" | stats
