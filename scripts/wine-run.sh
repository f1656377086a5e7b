#!/bin/sh
# Runs a Windows executable under Wine in the prefix that scripts/test.sh prepared.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX="$(cd "$(dirname "$0")/.." && pwd)/build/mingw/wineprefix"
    export WINEPREFIX
fi
exec /usr/lib/wine/wine64 "$@"
