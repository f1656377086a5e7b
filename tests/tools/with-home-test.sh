#!/bin/sh
# The test launcher's own checks: with-home-test.sh LAUNCHER. Run through the launcher itself
# (test tools_with_home), it looks at the home it was given, then at the names that the launcher
# gives the homes of GoogleTest cases, and at the exit status it passes on.
launcher=$1
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

# Its own home, named after the test, with each XDG folder in it.
[ "$HOME" = "$ZR_TEST_HOME_ROOT/tools_with_home" ] || fail "HOME is $HOME"
for pair in CONFIG:config CACHE:cache DATA:data STATE:state RUNTIME:runtime; do
    var=XDG_${pair%%:*}_HOME
    [ "$var" = XDG_RUNTIME_HOME ] && var=XDG_RUNTIME_DIR
    eval "value=\${$var:-}"
    [ "$value" = "$HOME/${pair#*:}" ] || fail "$var is $value"
    [ -d "$value" ] || fail "$value is no folder"
done
[ "$(stat -c %a "$XDG_RUNTIME_DIR")" = 700 ] || fail "the runtime folder's mode is $(stat -c %a "$XDG_RUNTIME_DIR")"

# A case's home: the % of the name is the case of --gtest_filter, or the listing.
root=$(mktemp -d) || exit 1
trap 'rm -rf "$root"' EXIT
home_of() {
    "$launcher" "$root" "$@" 2>&1
}
print_home='printf %s "$HOME"'
got=$(home_of 'app_test.%.120ppi' sh -c "$print_home" sh --gtest_filter=Densities/FormTest.Scale/1 --gtest_also_run_disabled_tests)
[ "$got" = "$root/app_test_Densities_FormTest_Scale_1_120ppi" ] || fail "a case's home is $got"
got=$(home_of 'app_test.%' sh -c "$print_home" sh --gtest_list_tests --gtest_filter=*Scale*)
[ "$got" = "$root/app_test_gtest_list_tests" ] || fail "the listing's home is $got"
got=$(home_of '1st test' sh -c "$print_home")
[ "$got" = "$root/_1st_test" ] || fail "a leading digit's home is $got"

# What the command ends with is what the launcher ends with.
"$launcher" "$root" status sh -c 'exit 7'
[ "$?" = 7 ] || fail "the exit status is not passed on"

[ "$failed" = 0 ] && echo "with-home: all checks passed"
exit "$failed"
