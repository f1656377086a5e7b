#!/usr/bin/env bash
# Times one RewriteFile (the unit files' two replacements) on a generated 64 MiB plain LF text
# beside GNU sed doing the same rewrite, in the same run, and checks that both give the same
# bytes. Prints the median wall time of each, the speed-up and our peak memory; exits non-zero when
# a run cannot be measured. Builds the whole Release preset, so that the README's other benchmark
# lines (bench_first_paint, scene_bench) find their programs too.
#   scripts/bench-rewrite.sh [MIB] [ROUNDS]        native Release build (preset release)
#   ZR_BENCH_WINE=1 scripts/bench-rewrite.sh       the mingw Release build under Wine as well
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mib=${1:-64}
rounds=${2:-5}

bash scripts/deps.sh
cmake --preset release -G Ninja >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
bench=build/release/bench/rtl/rewrite_bench
data=build/release/bench-rewrite
mkdir -p "$data"
trap 'rm -f "$data"/ours.txt "$data"/sed.txt "$data"/wine.txt' EXIT
"$bench" make "$data/base.txt" "$mib"
size=$(stat -c %s "$data/base.txt")

# One timed run: prints "seconds peak-KiB"; fails when the command fails or nothing was measured.
timed() {
    local out
    out=$(/usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1) || { echo "failed: $*" >&2; return 1; }
    [[ "$out" =~ ^[0-9]+(\.[0-9]+)?\ [0-9]+$ ]] || { echo "no measurement of $* ($out)" >&2; return 1; }
    echo "$out"
}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 1; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

ours_t=() ours_m=() sed_t=() sed_m=() dsed_t=()
for ((i = 1; i <= rounds; i++)); do
    cp "$data/base.txt" "$data/sed.txt"
    cp "$data/base.txt" "$data/ours.txt"
    sync
    r=$(timed sed -i -e 's/ueled/bgraExLed/g' -e 's/TuELED/TbgraLedEx/g' -e 's/$/\r/' "$data/sed.txt") || exit 1
    read -r t m <<<"$r"
    sed_t+=("$t") sed_m+=("$m")
    # sed again, its output then flushed to the disk as a save of ours is
    cp "$data/base.txt" "$data/sed.txt"
    sync
    r=$(timed bash -c "sed -i -e 's/ueled/bgraExLed/g' -e 's/TuELED/TbgraLedEx/g' -e 's/\$/\r/' '$data/sed.txt' && sync '$data/sed.txt'") || exit 1
    read -r t m <<<"$r"
    dsed_t+=("$t")
    sync
    r=$(timed "$bench" run "$data/ours.txt") || exit 1
    read -r t m <<<"$r"
    ours_t+=("$t") ours_m+=("$m")
    cmp -s "$data/sed.txt" "$data/ours.txt" || { echo "outputs differ" >&2; exit 1; }
done

st=$(printf '%s\n' "${sed_t[@]}" | median)
ot=$(printf '%s\n' "${ours_t[@]}" | median)
om=$(printf '%s\n' "${ours_m[@]}" | sort -n | tail -1)
sm=$(printf '%s\n' "${sed_m[@]}" | sort -n | tail -1)
echo "file: $size bytes ($mib MiB), $rounds rounds, outputs byte-identical"
echo "sed:          median ${st} s   (runs: ${sed_t[*]})   peak ${sm} KiB"
echo "sed + fsync:  median $(printf '%s\n' "${dsed_t[@]}" | median) s   (runs: ${dsed_t[*]})"
echo "RewriteFile:  median ${ot} s   (runs: ${ours_t[*]})   peak ${om} KiB"
awk -v s="$st" -v o="$ot" -v m="$om" -v z="$size" 'BEGIN {
    printf "speed-up: %.1fx (target >= 3x)   peak memory: %.2fx the file size (target <= 3x)\n", s / (o > 0 ? o : 0.01), m * 1024 / z }'

if [ "${ZR_BENCH_WINE:-0}" = 1 ]; then
    cmake --preset mingw-release -G Ninja >/dev/null
    cmake --build build/mingw-release --target rewrite_bench >/dev/null
    export WINEPREFIX="$root/build/mingw-release/wineprefix"
    bash scripts/wine-prefix.sh "$WINEPREFIX"
    wt=()
    for ((i = 1; i <= rounds; i++)); do
        cp "$data/base.txt" "$data/wine.txt"
        sync
        wt+=("$(scripts/wine-run.sh build/mingw-release/bench/rtl/rewrite_bench.exe run "Z:$root/$data/wine.txt" | tr -d '\r')")
        cmp -s "$data/sed.txt" "$data/wine.txt" || { echo "Windows output differs" >&2; exit 1; }
        [[ "${wt[-1]}" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "no measurement under Wine (${wt[-1]})" >&2; exit 1; }
    done
    echo "Windows build under Wine, RewriteFile alone (in-process clock): median $(printf '%s\n' "${wt[@]}" | median) s   (runs: ${wt[*]})"
fi
