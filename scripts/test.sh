#!/usr/bin/env bash
# Builds and runs every test: the native suite (Qt widget set included), the same headless suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows cross-build under Wine, and a
# bounded fuzzing run. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/deps.sh

# Every ctest run's closing line is kept for the summary at the end.
results=$(mktemp)
run_ctest() {
    ctest "$@" 2>&1 | tee -a "$results"
}

echo "== native build and tests"
cmake --preset native -G Ninja >/dev/null
cmake --build build/native -j "$jobs"
run_ctest --test-dir build/native --output-on-failure -j "$jobs"

echo "== native tests under ASan and UBSan"
cmake --preset asan -G Ninja >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE qt

echo "== Windows build and tests under Wine"
cmake --preset mingw -G Ninja >/dev/null
cmake --build build/mingw -j "$jobs"
export WINEPREFIX="$root/build/mingw/wineprefix"
# Wine's windows need an X server: a virtual one of our own, whatever DISPLAY says.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$displayfile")"
rm -f "$displayfile"
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true' EXIT
bash scripts/wine-prefix.sh "$WINEPREFIX"
/usr/lib/wine/wineserver -p
run_ctest --test-dir build/mingw --output-on-failure -j "$jobs"

if [ -d fuzz ] && [ -f fuzz/CMakeLists.txt ]; then
    echo "== fuzzing (bounded)"
    cmake --preset fuzz -G Ninja >/dev/null
    cmake --build build/fuzz -j "$jobs"
    bash scripts/fuzz.sh build/fuzz 30
fi
passed=0
failed=0
while read -r fail total; do
    failed=$((failed + fail))
    passed=$((passed + total - fail))
done < <(sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$results")
rm -f "$results"
echo "== all tests passed"
echo "total: $passed passed, $failed failed"
