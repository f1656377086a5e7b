#!/bin/sh
# Runs a Windows executable under Wine in the prefix that scripts/test.sh prepared.
# The first program of a fresh wineserver starts Wine's background services, which inherit the
# program's standard output; ctest would then wait for them to close its pipe and never finish.
# So the program writes into a file of ours, which is shown when it ends, its line ends as on
# Linux (the runtime writes CR LF), so that ctest reads the list of test cases as it is.
# Wine maps non-ASCII file names only under a UTF-8 locale: without one in the environment, C.UTF-8
# (part of every Debian 12).
case "$(locale charmap 2>/dev/null)" in UTF-8) ;; *) export LC_ALL=C.UTF-8 ;; esac
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX="$(cd "$(dirname "$0")/.." && pwd)/build/mingw/wineprefix"
    export WINEPREFIX
fi
# A prefix that does not exist yet is made first (once, also when ctest runs tests in parallel).
if [ ! -f "$WINEPREFIX/.zr-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    flock "$WINEPREFIX.lock" bash "$(dirname "$0")/wine-prefix.sh" "$WINEPREFIX" >/dev/null 2>&1
fi
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
/usr/lib/wine/wine64 "$@" >"$out" 2>&1
rc=$?
sed 's/\r$//' "$out"
exit $rc
