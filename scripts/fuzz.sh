#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for the given number of seconds each, starting from
# the seed inputs kept beside its source (fuzz/<folder>/corpus). Fails when a target crashes or
# reports a sanitizer error; the input that did it is left in the build folder.
#   scripts/fuzz.sh <builddir> <seconds>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz.sh <builddir> <seconds>}
seconds=${2:?usage: fuzz.sh <builddir> <seconds>}
mapfile -t targets < <(find "$build" -type f -name '*_fuzz' -perm -u+x | sort)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build" >&2
    exit 1
fi
status=0
passed=0
failed=0
for t in "${targets[@]}"; do
    name=$(basename "$t")
    corpus="$build/fuzz-corpus/$name"
    artifacts="$build/fuzz-artifacts/$name/"
    mkdir -p "$corpus" "$artifacts"
    seeds=()
    for d in fuzz/*/corpus; do
        [ -d "$d" ] && grep -qs "$name" "$(dirname "$d")/CMakeLists.txt" && seeds+=("$d")
    done
    echo "== $name for ${seconds}s"
    if ! "$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" >"$build/fuzz-$name.log" 2>&1; then
        echo "$name failed; see $build/fuzz-$name.log and $artifacts" >&2
        tail -40 "$build/fuzz-$name.log" >&2
        status=1
        failed=$((failed + 1))
    else
        passed=$((passed + 1))
        grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-$name.log" | sed 's/^/   /'
    fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
