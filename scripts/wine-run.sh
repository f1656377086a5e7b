#!/bin/sh
# Runs a Windows executable under Wine in the prefix that scripts/test.sh prepared.
# The first program of a fresh wineserver starts Wine's background services, which inherit the
# program's standard output; ctest would then wait for them to close its pipe and never finish.
# So the program writes into a file of ours, which is shown when it ends.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX="$(cd "$(dirname "$0")/.." && pwd)/build/mingw/wineprefix"
    export WINEPREFIX
fi
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
/usr/lib/wine/wine64 "$@" >"$out" 2>&1
rc=$?
cat "$out"
exit $rc
