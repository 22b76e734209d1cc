#!/usr/bin/env bash
# The plain build on a machine without GoogleTest: with GoogleTest hidden
# from CMake, the programs still build and the test suite is left out with
# one line saying why; asked for the suite (MARROWBY_TESTS=ON, as
# scripts/test builds), the configuration fails instead.
#
#   tests/package/without_gtest_test.sh BUILD_DIRECTORY
set -euo pipefail
checkout=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?the build directory}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

configured=$(cmake -S "$checkout" -B "$build/plain" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1) ||
  { echo "$configured"; fail "the plain configuration failed without GoogleTest"; exit 1; }
said=$(grep -c 'Tests left out' <<<"$configured" || true)
[ "$said" -eq 1 ] && pass "one line says the tests are left out: $(grep 'Tests left out' <<<"$configured")" \
  || fail "$said lines say the tests are left out"
grep -qE "GoogleTest|GTest" <<<"$(grep -v 'Tests left out' <<<"$configured")" \
  && fail "more said about GoogleTest: $configured" || true

built=$(cmake --build "$build/plain" -j 4 2>&1) || { echo "$built"; fail "the plain build failed"; exit 1; }
for program in marrowby echostats marrowby-admin; do
  [ -x "$build/plain/$program" ] && pass "$program built" || fail "$program not built"
done
"$build/plain/marrowby-admin" --help >/dev/null && pass "marrowby-admin --help runs" || fail "marrowby-admin --help"
tests=$(find "$build/plain" -maxdepth 2 -name '*_test' -type f | head -n 3)
[ -z "$tests" ] && [ ! -e "$build/plain/tests" ] && pass "no test program built" || fail "test programs built: $tests"

rm -rf "$build/required"
if required=$(cmake -S "$checkout" -B "$build/required" -DMARROWBY_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1); then
  fail "MARROWBY_TESTS=ON configured without GoogleTest"
else
  grep -q GTest <<<"$required" && pass "MARROWBY_TESTS=ON fails without GoogleTest, naming it" \
    || fail "MARROWBY_TESTS=ON failed without naming GoogleTest: $required"
fi
rm -rf "$build/required"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
