#!/bin/sh
# Runs every two-writers row (the *Writers cases) for VELM_WRITERS_ROUNDS rounds (default 40)
# in the test build; exits non-zero when a row lost a change.
#   sh scripts/writers.sh
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build-test}
cmake --build "$BUILD" --target test_shares test_services test_updater -j "${JOBS:-6}" >/dev/null
export VELM_WRITERS_ROUNDS=${VELM_WRITERS_ROUNDS:-40}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for p in test_shares test_services test_updater; do
    "$BUILD/tests/$p" --gtest_filter='*Writers.*' || status=1
done
exit $status
