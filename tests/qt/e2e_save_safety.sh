#!/usr/bin/env bash
# The real program's saves when the machine turns hostile: a file size limit below the new
# size (the error dialog, the old bytes kept, nothing left beside the file), and SIGTERM in the
# middle of saving a large unit (the program ends by the signal only once the save is over: the
# unit holds its old bytes or its new ones, and nothing is left beside it). Each for a file with
# one name and for a hard-linked one.
# Usage: e2e_save_safety.sh ZRUPDATE
set -euo pipefail
exe=$1
. "$(dirname "$0")/e2e_lib.sh"
start_xvfb

# Makes a fresh project folder $work/p with the program and one unit of $1 lines, hard-linked
# to a second name when $2 is "linked"; keeps a copy of its bytes in $work/old.
make_project() {
    rm -rf "$work/p"
    mkdir "$work/p"
    cp "$exe" "$work/p/zrupdate"
    awk -v n="$1" 'BEGIN { while (n-- > 0) print "uses ueled, ueled; var L: TuELED;" }' >"$work/p/big.pas"
    cp "$work/p/big.pas" "$work/old"
    [ "$2" != linked ] || ln "$work/p/big.pas" "$work/p/other.pas"
}
# The folder holds exactly the program and the unit (and its second name).
only_the_files_left() {
    local want="big.pas zrupdate" got
    [ "$1" != linked ] || want="big.pas other.pas zrupdate"
    got=$(ls -A "$work/p" | tr '\n' ' ')
    [ "$got" = "$want " ] || fail "$1: the folder holds '$got'"
}

for kind in single linked; do
    # 1. A size limit of 1.6 MiB; the unit grows from about 1.3 MiB to about 1.8 MiB.
    make_project 40000 "$kind"
    start_app "$work/p/zrupdate" "ulimit -f 1600"
    sleep 0.5
    click_update
    wait_for 150 windows_are 2 || fail "$kind: no error dialog under the size limit"
    kill -0 "$app_pid" 2>/dev/null || fail "$kind: the program died under the size limit"
    cmp -s "$work/old" "$work/p/big.pas" || fail "$kind: the unit changed under the size limit"
    only_the_files_left "$kind"
    kill "$app_pid"
    expect_exit "the end of the size-limit run" 100 143

    # 2. SIGTERM once the save has begun (its hidden file is there): about 160 MB to save.
    make_project 4500000 "$kind"
    sed 's/ueled/bgraExLed/g; s/TuELED/TbgraLedEx/g; s/$/\r/' "$work/old" >"$work/new"
    start_app "$work/p/zrupdate"
    sleep 0.5
    click_update
    saving() { compgen -G "$work/p/.big.pas.*.zrtmp" >/dev/null; }
    wait_for 300 saving || fail "$kind: the save never began"
    kill -TERM "$app_pid"
    expect_exit "SIGTERM ($kind)" 100 143
    cmp -s "$work/p/big.pas" "$work/new" || cmp -s "$work/p/big.pas" "$work/old" ||
        fail "$kind: after SIGTERM the unit is neither old nor new"
    only_the_files_left "$kind"
done
echo "e2e: size limit and SIGTERM left every file whole, for one name and for hard links"
