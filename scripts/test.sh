#!/usr/bin/env bash
# Builds and runs every test: the native suite (Qt widget set included), the headless suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Windows cross-build under Wine, and a
# bounded fuzzing run. Every stage runs, also after one that failed; the closing line counts the
# tests of all of them (a stage that fails before its tests run counts as one failed test), and the
# script exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
jobs=$(nproc)

# The locale this needs, whatever the caller's environment holds: Wine maps non-ASCII file names
# only under a UTF-8 locale. C.UTF-8 is part of every Debian 12.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE

bash scripts/deps.sh || { echo "installing the packages failed"; echo "total: 0 passed, 1 failed"; exit 1; }

# What the stages start (Qt, fontconfig, Wine's first start) gets a home of its own, not the
# user's; ctest gives each test a private one as well (tests/tools/with-home).
home="$root/build/test-home/test.sh"
mkdir -p "$home/config" "$home/cache" "$home/data" "$home/state" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
    XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime"

# Every test run's closing line is kept for the summary at the end: ctest's "N tests failed out of
# M" (one test a GoogleTest case) with its list of skipped cases, fuzz.sh's "fuzz: N passed, M failed" and check-boundary.sh's "boundary: N passed, M failed".
results=$(mktemp)
failed_stages=()
xvfb_pid=""
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$results"
}
trap cleanup EXIT

run_ctest() {
    ctest "$@" 2>&1 | tee -a "$results"
}
# Runs one stage: its name, then the command; a failure is noted and the next stage runs.
stage() {
    local name=$1
    shift
    echo "== $name"
    local before after
    before=$(wc -l <"$results")
    if ! "$@"; then
        failed_stages+=("$name")
        after=$(wc -l <"$results")
        # Nothing counted for it (it failed before its tests ran): it counts as one failed test.
        [ "$after" -gt "$before" ] || echo "stage: 0 passed, 1 failed" >>"$results"
    fi
}

native() {
    cmake --preset native -G Ninja >/dev/null &&
        cmake --build build/native -j "$jobs" &&
        run_ctest --test-dir build/native --output-on-failure -j "$jobs"
}

# The headless suite (runtime, scene, class library, program on the null widget set) under the
# sanitizers; the Qt suites are left out: Qt and its platform plugins are not built with them.
sanitizers() {
    cmake --preset asan -G Ninja >/dev/null &&
        cmake --build build/asan -j "$jobs" &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            run_ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE qt
}

# Starts a virtual X server of our own for Wine's windows, whatever DISPLAY says.
start_xvfb() {
    local displayfile
    displayfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
    [ -s "$displayfile" ] || { rm -f "$displayfile"; echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(cat "$displayfile")"
    rm -f "$displayfile"
}

windows() {
    cmake --preset mingw -G Ninja >/dev/null &&
        cmake --build build/mingw -j "$jobs" || return 1
    export WINEPREFIX="$root/build/mingw/wineprefix"
    start_xvfb &&
        bash scripts/wine-prefix.sh "$WINEPREFIX" &&
        /usr/lib/wine/wineserver -p || return 1
    run_ctest --test-dir build/mingw --output-on-failure -j "$jobs"
}

fuzzing() {
    cmake --preset fuzz -G Ninja >/dev/null &&
        cmake --build build/fuzz -j "$jobs" &&
        bash scripts/fuzz.sh build/fuzz 30 2>&1 | tee -a "$results"
}

boundary() {
    bash scripts/check-boundary.sh 2>&1 | tee -a "$results"
}

stage "system calls only in the boundary files" boundary
stage "native build and tests" native
stage "native headless tests under ASan and UBSan" sanitizers
stage "Windows build and tests under Wine" windows
if [ -d fuzz ] && [ -f fuzz/CMakeLists.txt ]; then
    stage "fuzzing (bounded)" fuzzing
fi

passed=0
failed=0
while read -r fail total; do
    failed=$((failed + fail))
    passed=$((passed + total - fail))
done < <(sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$results")
while read -r pass fail; do
    passed=$((passed + pass))
    failed=$((failed + fail))
done < <(sed -n 's/^\(fuzz\|boundary\|stage\): \([0-9]*\) passed, \([0-9]*\) failed$/\2 \3/p' "$results")

# ctest lists every test case; a case that skipped itself (it cannot run on this system) passed
# nothing, and is counted apart.
skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$results")
passed=$((passed - skipped))

if [ ${#failed_stages[@]} -eq 0 ]; then
    echo "== all stages passed"
else
    echo "== failed stages: $(printf '%s; ' "${failed_stages[@]}")"
fi
echo "skipped: $skipped"
echo "total: $passed passed, $failed failed"
[ ${#failed_stages[@]} -eq 0 ] && [ "$failed" -eq 0 ]
