#!/usr/bin/env bash
# The update job through the window on 2,000 generated files, beside GNU sed doing the same
# replacements and line-end rewrite over the same files, in one hyperfine run. Exits non-zero when
# the outputs differ or a run fails. Builds the whole Release preset, so that the README's other
# benchmark lines (bench_first_paint, scene_bench) find their programs too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release -G Ninja >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/bench/app/update_bench make "$work/fixture"
sed_cmd="cd $work/w && sed -i -e 's/kq_BGRAuecontrols/kq_BGRAextra/g' -e 's/\$/\r/' *.zrpr *.ppr \
&& sed -i -e 's/TuELED/TbgraLedEx/g' -e 's/\$/\r/' *.frm \
&& sed -i -e 's/ueled/bgraExLed/g' -e 's/TuELED/TbgraLedEx/g' -e 's/\$/\r/' *.pas"
# Both give the same bytes.
rm -rf "$work/w" && cp -r "$work/fixture" "$work/w" && bash -c "$sed_cmd" && mv "$work/w" "$work/by-sed"
rm -rf "$work/w" && cp -r "$work/fixture" "$work/w" && build/release/bench/app/update_bench run "$work/w"
diff -r "$work/w" "$work/by-sed" >/dev/null || { echo "outputs differ" >&2; exit 1; }
echo "outputs identical"
hyperfine --warmup 2 --runs 20 --prepare "rm -rf $work/w && cp -r $work/fixture $work/w" \
    -n zrupdate "build/release/bench/app/update_bench run $work/w" \
    -n sed "bash -c \"$sed_cmd\""
