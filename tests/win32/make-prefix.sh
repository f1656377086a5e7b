#!/bin/sh
# Prepares a Wine prefix of its own for tests at another screen density: make-prefix.sh DIR PPI.
set -e
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/../../scripts/wine-prefix.sh" "$1"
export WINEPREFIX="$1" WINEDEBUG=-all
/usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$2" /f >/dev/null
/usr/lib/wine/wineserver -w
