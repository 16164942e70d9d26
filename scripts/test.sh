#!/bin/sh
# Set-up, configure, build (under AddressSanitizer and UBSan) and run the whole suite.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
BUILD=${BUILD_DIR:-build-test}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -DVELM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$BUILD" -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" "$@")
# Every fuzz target for a short run; a crash, sanitizer report, leak or time-out fails.
[ "${VELM_FUZZ:-1}" = 0 ] || FUZZ_JOBS=${FUZZ_JOBS:-2} sh scripts/fuzz.sh all ci
