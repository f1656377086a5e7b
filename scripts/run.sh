#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds the native Qt preset and starts the tool.
# Without a display it explains how to see the window, then starts it under a virtual X server
# and keeps a screenshot of it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset native -G Ninja >/dev/null
cmake --build build/native -j "$(nproc)" --target zrupdate
exe=build/native/src/app/zrupdate

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    exec "$exe"
fi

shot=build/native/artifacts/run-screenshot.png
mkdir -p "$(dirname "$shot")"
cat >&2 <<HELP
There is no display (DISPLAY is not set). Ways to see the window:
  - on a desktop machine, run this script from a terminal of the desktop session;
  - over SSH, log in with X forwarding (ssh -X) and run it again;
  - on a headless machine, under a virtual X server, with a screenshot:
        Xvfb :99 -screen 0 1280x1024x24 &
        DISPLAY=:99 $exe &
        sleep 2; DISPLAY=:99 import -window root window.png
    (no window manager there, so the window has no frame and stands at 315,257);
  - or drawn without any screen: QT_QPA_PLATFORM=offscreen $exe (nothing to look at;
    the tests in tests/qt render the window to PNG files this way).
Starting it now under Xvfb; a screenshot goes to $shot. Ctrl+C ends it.
HELP
export QT_ENABLE_HIGHDPI_SCALING=0
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" & pid=$!
    sleep 2
    import -window root "$2" && echo "screenshot: $2" >&2
    wait "$pid"' _ "$exe" "$shot"
