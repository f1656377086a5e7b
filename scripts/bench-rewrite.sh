#!/usr/bin/env bash
# One large unit file rewritten by the tool beside GNU sed and the yardstick (a bare forward pass
# over a mapped file, ../shared/bench/yardstick.c) doing the same rewrite in the same run, each
# output compared byte for byte. Rows:
#   a 64 MiB plain LF unit: the headless RewriteFile, the real program under Xvfb (click on
#     "Update Files" to the file put in place), sed, the yardstick, cp;
#   the same characters as a UTF-16 LE unit with its mark: headless and real program;
#   a 1 GiB plain LF unit: headless, sed, the yardstick, cp (three runs; ZR_BENCH_BIG=0 skips it).
# Prints medians, ratios and peak memory (/usr/bin/time's maximum resident size); exits non-zero
# when outputs differ or a run cannot be measured. Builds the whole Release preset, so that the
# README's other benchmark lines (bench_first_paint, scene_bench) find their programs too.
#   scripts/bench-rewrite.sh [ROUNDS]              native Release build (preset release)
#   ZR_BENCH_WINE=1 scripts/bench-rewrite.sh       the mingw Release build under Wine as well
set -euo pipefail
export LC_ALL=C.UTF-8 # a decimal point in the figures, whatever the caller's locale
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-5}

bash scripts/deps.sh
cmake --preset release -G Ninja >/dev/null
cmake --build build/release -j4 >/dev/null
bench=build/release/bench/rtl/rewrite_bench
yard=build/release/bench/tools/yardstick
exe=$root/build/release/src/app/zrupdate
real_await=$root/build/release/bench/tools/await_saves
. bench/qt/real_run.sh
data=$root/build/release/bench-rewrite
rm -rf "$data" && mkdir -p "$data/real"
real_start_x
trap 'kill "$real_xvfb" 2>/dev/null || true; rm -rf "$real_tmp" "$data"' EXIT

# One timed run: prints "seconds peak-KiB"; fails when the command fails or nothing was measured.
# The seconds are taken around /usr/bin/time (whose own figure has 10 ms steps), to the millisecond.
timed() {
    local out start end
    start=$EPOCHREALTIME
    out=$(/usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1) || { echo "failed: $*" >&2; return 1; }
    end=$EPOCHREALTIME
    [[ "$out" =~ ^[0-9]+$ ]] || { echo "no measurement of $* ($out)" >&2; return 1; }
    awk -v s="$start" -v e="$end" -v m="$out" 'BEGIN {printf "%.3f %s\n", e - s, m}'
}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 1; }
# Runs a measuring command and sets t and m from its "seconds peak-KiB"; ends the script when it fails.
take() {
    local r
    r=$("$@") || exit 1
    read -r t m <<<"$r"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
most() { sort -n | tail -1; }
same() { cmp -s "$1" "$2" || { echo "outputs differ: $1 $2" >&2; exit 1; }; }
sed_unit=(sed -i -e 's/ueled/bgraExLed/g' -e 's/TuELED/TbgraLedEx/g' -e 's/$/\r/')
utf16() { { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$1"; } >"$2"; }

# Runs one size: $1 MiB, $2 rounds, $3 = 1 to run the real program and the UTF-16 unit too.
row() {
    local mib=$1 n=$2 real=$3 size i t m
    "$bench" make "$data/base.txt" "$mib"
    size=$(stat -c %s "$data/base.txt")
    cp "$data/base.txt" "$data/want.txt" && "${sed_unit[@]}" "$data/want.txt"
    [ "$real" = 0 ] || { utf16 "$data/base.txt" "$data/base16.txt"; utf16 "$data/want.txt" "$data/want16.txt"; }
    local sed_t=() sed_m=() yard_t=() yard_m=() cp_t=() ours_t=() ours_m=() real_t=() real_m=()
    local o16_t=() o16_m=() r16_t=() r16_m=()
    for ((i = 1; i <= n; i++)); do
        cp "$data/base.txt" "$data/x.txt" && sync
        take timed "${sed_unit[@]}" "$data/x.txt" && sed_t+=("$t") sed_m+=("$m")
        same "$data/x.txt" "$data/want.txt"
        cp "$data/base.txt" "$data/x.txt" && sync
        take timed "$yard" "$data/x.txt" && yard_t+=("$t") yard_m+=("$m")
        same "$data/x.txt" "$data/want.txt"
        rm -f "$data/x.txt" && sync
        take timed cp "$data/base.txt" "$data/x.txt" && cp_t+=("$t")
        cp "$data/base.txt" "$data/x.txt" && sync
        take timed "$bench" run "$data/x.txt" && ours_t+=("$t") ours_m+=("$m")
        same "$data/x.txt" "$data/want.txt"
        [ "$real" = 1 ] || continue
        rm -f "$data/real/"* && cp "$data/base.txt" "$data/real/unit.pas" && sync
        take real_run "$exe" "$data/real" 1 && real_t+=("$t") real_m+=("$m")
        same "$data/real/unit.pas" "$data/want.txt"
        cp "$data/base16.txt" "$data/x.txt" && sync
        take timed "$bench" run "$data/x.txt" && o16_t+=("$t") o16_m+=("$m")
        same "$data/x.txt" "$data/want16.txt"
        rm -f "$data/real/"* && cp "$data/base16.txt" "$data/real/unit.pas" && sync
        take real_run "$exe" "$data/real" 1 && r16_t+=("$t") r16_m+=("$m")
        same "$data/real/unit.pas" "$data/want16.txt"
    done
    local st yt ct ot
    st=$(printf '%s\n' "${sed_t[@]}" | median) yt=$(printf '%s\n' "${yard_t[@]}" | median)
    ct=$(printf '%s\n' "${cp_t[@]}" | median) ot=$(printf '%s\n' "${ours_t[@]}" | median)
    echo "== $mib MiB plain LF unit ($size bytes), $n rounds, every output byte-identical to sed's"
    printf '%-28s median %6s s   peak %8s KiB   runs: %s\n' "sed -i" "$st" "$(printf '%s\n' "${sed_m[@]}" | most)" "${sed_t[*]}"
    printf '%-28s median %6s s   peak %8s KiB   runs: %s\n' "yardstick" "$yt" "$(printf '%s\n' "${yard_m[@]}" | most)" "${yard_t[*]}"
    printf '%-28s median %6s s\n' "cp" "$ct"
    printf '%-28s median %6s s   peak %8s KiB   runs: %s\n' "RewriteFile, headless" "$ot" "$(printf '%s\n' "${ours_m[@]}" | most)" "${ours_t[*]}"
    ratios "headless" "$ot" "$(printf '%s\n' "${ours_m[@]}" | most)" "$st" "$yt" "$size"
    echo "$ot" >"$data/headless-$mib"
    echo "$yt" >"$data/yardstick-$mib"
    [ "$real" = 1 ] || return 0
    local rt rm idle o16 r16
    rt=$(printf '%s\n' "${real_t[@]}" | median) rm=$(printf '%s\n' "${real_m[@]}" | most)
    rm -f "$data/real/"*
    idle=$(real_idle "$exe" "$data/real")
    printf '%-28s median %6s s   peak %8s KiB   runs: %s\n' "real program, click to save" "$rt" "$rm" "${real_t[*]}"
    ratios "real program" "$rt" "$rm" "$st" "$yt" "$size"
    echo "real program idle (started, nothing clicked): peak $idle KiB; the run added $((rm - idle)) KiB ($(awk -v a=$((rm - idle)) -v z="$size" 'BEGIN {printf "%.2f", a * 1024 / z}')x the file)"
    o16=$(printf '%s\n' "${o16_t[@]}" | median) r16=$(printf '%s\n' "${r16_t[@]}" | median)
    echo "== the same characters as UTF-16 LE with mark ($(stat -c %s "$data/base16.txt") bytes)"
    printf '%-28s median %6s s   peak %8s KiB   runs: %s\n' "RewriteFile, headless" "$o16" "$(printf '%s\n' "${o16_m[@]}" | most)" "${o16_t[*]}"
    printf '%-28s median %6s s   peak %8s KiB   runs: %s\n' "real program, click to save" "$r16" "$(printf '%s\n' "${r16_m[@]}" | most)" "${r16_t[*]}"
    awk -v a="$o16" -v b="$ot" -v c="$r16" -v d="$rt" 'BEGIN {
        printf "UTF-16 / plain: headless %.2f, real program %.2f (target <= 2)\n", a / b, c / d }'
}

# ratios WHAT SECONDS PEAK-KiB SED-SECONDS YARDSTICK-SECONDS FILE-BYTES
ratios() {
    awk -v w="$1" -v o="$2" -v m="$3" -v s="$4" -v y="$5" -v z="$6" 'BEGIN {
        o = o > 0 ? o : 0.005
        printf "  %s: sed / tool %.2f (target >= 3), tool / yardstick %.2f (target <= 2), peak %.2fx the file (target <= 1.5)\n",
            w, s / o, o / (y > 0 ? y : 0.005), m * 1024 / z }'
}

row 64 "$rounds" 1
if [ "${ZR_BENCH_BIG:-1}" = 1 ]; then
    row 1024 3 0
    awk -v a="$(cat "$data/headless-1024")" -v b="$(cat "$data/headless-64")" \
        -v c="$(cat "$data/yardstick-1024")" -v d="$(cat "$data/yardstick-64")" 'BEGIN {
        printf "1 GiB / 64 MiB, headless: %.1fx the time (target <= 18); the yardstick in the same runs: %.1fx\n",
            a / (b > 0 ? b : 0.005), c / (d > 0 ? d : 0.005) }'
fi

if [ "${ZR_BENCH_WINE:-0}" = 1 ]; then
    cmake --preset mingw-release -G Ninja >/dev/null
    cmake --build build/mingw-release -j4 --target rewrite_bench >/dev/null
    export WINEPREFIX="$root/build/mingw-release/wineprefix"
    bash scripts/wine-prefix.sh "$WINEPREFIX"
    "$bench" make "$data/base.txt" 64
    cp "$data/base.txt" "$data/want.txt" && "${sed_unit[@]}" "$data/want.txt"
    wt=()
    for ((i = 1; i <= rounds; i++)); do
        cp "$data/base.txt" "$data/wine.txt"
        sync
        wt+=("$(scripts/wine-run.sh build/mingw-release/bench/rtl/rewrite_bench.exe run "Z:$data/wine.txt" | tr -d '\r')")
        [[ "${wt[-1]}" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "no measurement under Wine (${wt[-1]})" >&2; exit 1; }
        same "$data/want.txt" "$data/wine.txt"
    done
    echo "Windows build under Wine, RewriteFile alone (in-process clock): median $(printf '%s\n' "${wt[@]}" | median) s   (runs: ${wt[*]})"
fi
