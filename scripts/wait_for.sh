# wait_for TENTHS COMMAND...: runs COMMAND every tenth of a second until it succeeds, for at most
# TENTHS tries; fails when it never does. Sourced by the end-to-end tests and the benchmarks.
wait_for() {
    local n=$1
    shift
    until "$@"; do
        n=$((n - 1))
        [ "$n" -gt 0 ] || return 1
        sleep 0.1
    done
}
