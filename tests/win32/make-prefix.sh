#!/bin/sh
# Prepares a Wine prefix of its own for tests at another screen density: make-prefix.sh DIR PPI.
set -e
# Wine maps non-ASCII file names only under a UTF-8 locale: without one in the environment, C.UTF-8
# (part of every Debian 12).
case "$(locale charmap 2>/dev/null)" in UTF-8) ;; *) export LC_ALL=C.UTF-8 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/../../scripts/wine-prefix.sh" "$1"
export WINEPREFIX="$1" WINEDEBUG=-all
/usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$2" /f >/dev/null
/usr/lib/wine/wineserver -w
