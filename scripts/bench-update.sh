#!/usr/bin/env bash
# The update job on many files, beside GNU sed doing the same replacements and line-end rewrite
# over the same files in the same run, every output compared byte for byte. Rows:
#   2,000 files of 16-64 KiB of the four kinds: the real program under Xvfb (click on "Update
#     Files" to the last file put in place), the headless program (hyperfine), sed;
#   20,000 files of 4 KiB: the real program, sed, the yardstick on the unit files, and the system
#     calls per file of the job's road (strace -c -f on the headless program, less an empty run).
# Exits non-zero when outputs differ or a run fails. Builds the whole Release preset, so that the
# README's other benchmark lines (bench_first_paint, scene_bench) find their programs too.
#   scripts/bench-update.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-5}
bash scripts/deps.sh
cmake --preset release -G Ninja >/dev/null
cmake --build build/release -j4 >/dev/null
bench=$root/build/release/bench/app/update_bench
yard=$root/build/release/bench/tools/yardstick
exe=$root/build/release/src/app/zrupdate
real_await=$root/build/release/bench/tools/await_saves
. bench/qt/real_run.sh
real_start_x
work=$(mktemp -d)
trap 'kill "$real_xvfb" 2>/dev/null || true; rm -rf "$real_tmp" "$work"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# The job's passes as sed commands, in a script of their own for hyperfine: sed_job DIR.
cat >"$work/sed_job.sh" <<'SED'
cd "$1" && sed -i -e 's/kq_BGRAuecontrols/kq_BGRAextra/g' -e 's/$/\r/' -- *.zrpr *.ppr &&
    sed -i -e 's/TuELED/TbgraLedEx/g' -e 's/$/\r/' -- *.frm &&
    sed -i -e 's/ueled/bgraExLed/g' -e 's/TuELED/TbgraLedEx/g' -e 's/$/\r/' -- *.pas
SED
sed_job() { bash "$work/sed_job.sh" "$1"; }
fresh() { rm -rf "$work/w" && cp -r "$work/fixture" "$work/w" && sync; }
secs() { local s e; s=$(date +%s.%N); "$@" >/dev/null || return 1; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN {printf "%.3f\n", e - s}'; }

# row LABEL COUNT MIN-KIB MAX-KIB
row() {
    local label=$1 count=$2 i
    rm -rf "$work/fixture" "$work/by-sed"
    "$bench" make "$work/fixture" "$count" "$3" "$4"
    fresh && sed_job "$work/w" && mv "$work/w" "$work/by-sed"
    local sed_t=() real_t=() real_m=() yard_t=() t m
    for ((i = 1; i <= rounds; i++)); do
        fresh
        r=$(secs sed_job "$work/w") || exit 1
        sed_t+=("$r")
        diff -r "$work/w" "$work/by-sed" >/dev/null || { echo "sed differs from itself" >&2; exit 1; }
        fresh
        r=$(real_run "$exe" "$work/w" "$count") || exit 1
        read -r t m <<<"$r"
        real_t+=("$t") real_m+=("$m")
        diff -r "$work/w" "$work/by-sed" >/dev/null || { echo "the real program's output differs from sed's" >&2; exit 1; }
        # The yardstick knows the unit files' pairs only: time it on those.
        fresh
        r=$(secs bash -c 'cd "$0" && "$1" *.pas' "$work/w" "$yard") || exit 1
        yard_t+=("$r")
    done
    local st rt
    st=$(printf '%s\n' "${sed_t[@]}" | median) rt=$(printf '%s\n' "${real_t[@]}" | median)
    echo "== $label: $count files, $rounds rounds, outputs byte-identical to sed's"
    printf '%-30s median %6s s   runs: %s\n' "sed -i" "$st" "${sed_t[*]}"
    printf '%-30s median %6s s   runs: %s   peak %s KiB\n' "real program, click to last save" "$rt" "${real_t[*]}" \
        "$(printf '%s\n' "${real_m[@]}" | sort -n | tail -1)"
    printf '%-30s median %6s s   (unit files only)\n' "yardstick" "$(printf '%s\n' "${yard_t[@]}" | median)"
    awk -v s="$st" -v r="$rt" 'BEGIN { printf "  sed / real program %.2f\n", s / (r > 0 ? r : 0.005) }'
}

# System calls of a headless run, all threads: the total of strace's summary.
calls() { strace -c -f -o "$work/strace.txt" "$@" >/dev/null && awk '$NF == "total" {print $4}' "$work/strace.txt"; }

row "2,000 files of 16-64 KiB" 2000 16 64
fresh
# Prepared as every other row is: a fresh copy, flushed to the disk.
hyperfine --warmup 2 --runs 20 --prepare "rm -rf $work/w && cp -r $work/fixture $work/w && sync" \
    -n "headless program" "$bench run $work/w" \
    -n sed "bash $work/sed_job.sh $work/w"

row "20,000 files of 4 KiB" 20000 4 4
mkdir -p "$work/empty"
base=$(calls "$bench" run "$work/empty" 0)
fresh
all=$(calls "$bench" run "$work/w" 20000)
fresh
(cd "$work/w" && strace -c -f -o "$work/yard.txt" "$yard" *.pas >/dev/null)
yard_calls=$(awk '$NF == "total" {print $4}' "$work/yard.txt")
units=$(ls "$work/fixture" | grep -c '\.pas$')
echo "system calls per file on the job's road: $(awk -v a="$all" -v b="$base" 'BEGIN {printf "%.1f", (a - b) / 20000}') (target <= 16; $all in all, $base for an empty folder)"
echo "the yardstick's system calls per file: $(awk -v a="$yard_calls" -v n="$units" 'BEGIN {printf "%.1f", a / n}')"
echo "the job's calls by kind (headless run on 20,000 files):"
sed -n '3,$p' "$work/strace.txt" | grep -v -- '------' | sort -k4 -n -r | head -20
