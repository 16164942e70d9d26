#!/bin/sh
# Set-up, configure and build once (clang, under AddressSanitizer and UBSan, every object
# also instrumented for libFuzzer, so the test programs and the fuzz targets link the same
# libraries) and run the whole suite: every test program once whole and once in shuffled
# order (the cases of one program share a process, so none may depend on another's order or
# leftovers), then every case on its own through ctest, then every fuzz target for a short
# run (VELM_FUZZ=0 leaves them out).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
BUILD=${BUILD_DIR:-build-test}
JOBS=${JOBS:-$(nproc)}
# A folder configured before with another compiler (the test build once used g++) starts anew.
if [ -f "$BUILD/CMakeCache.txt" ] &&
   ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$BUILD/CMakeCache.txt"; then
    echo "$BUILD was configured with another compiler: configuring it anew"
    rm -rf "$BUILD"
fi
cmake -S . -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELM_SANITIZE=ON -DVELM_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$BUILD" -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TOP=$(pwd)
cd "$BUILD"

LOGS=program-runs
rm -rf "$LOGS"
mkdir -p "$LOGS"
PROGRAMS=$(find tests -maxdepth 1 -type f -name 'test_*' -perm -u+x | sort)
[ -n "$PROGRAMS" ] || { echo "no test programs in $BUILD/tests" >&2; exit 1; }

# Parameterised cases are named by what they test: a name that shows raw bytes is refused.
for p in $PROGRAMS; do
    if "$p" --gtest_list_tests | grep -q -- '-byte object <'; then
        echo "$p: a parameterised case is printed as raw bytes; give it a name and a PrintTo" >&2
        exit 1
    fi
done

# One run per line: the program and its mode.
for p in $PROGRAMS; do
    echo "$p whole"
    echo "$p shuffled"
done > "$LOGS/runs"
xargs -P "$JOBS" -L 1 sh -c '
    name=$(basename "$0").$1
    if [ "$1" = shuffled ]; then set -- --gtest_shuffle; else set --; fi
    if "$0" "$@" > "'"$LOGS"'/$name.log" 2>&1; then
        echo ok > "'"$LOGS"'/$name.result"
    else
        echo failed > "'"$LOGS"'/$name.result"
    fi' < "$LOGS/runs"
passed=0
failed=0
for r in "$LOGS"/*.result; do
    name=$(basename "$r" .result)
    if [ "$(cat "$r")" = ok ]; then
        passed=$((passed + 1))
        echo "program run $name: passed"
    else
        failed=$((failed + 1))
        echo "program run $name: FAILED ($BUILD/$LOGS/$name.log)"
        grep -E '^\[  FAILED  \]|^Note: Randomizing' "$LOGS/$name.log" | head -n 40 || true
        tail -n 20 "$LOGS/$name.log"
    fi
done
echo "program runs (whole and shuffled): $passed passed, $failed failed"

status=0
ctest --output-on-failure -j "$JOBS" "$@" || status=$?
[ "$failed" -eq 0 ] || status=1
cd "$TOP"
# Every fuzz target for a short run; a crash, sanitizer report, leak or time-out fails.
if [ "${VELM_FUZZ:-1}" != 0 ]; then
    FUZZ_BUILT=1 FUZZ_BUILD_DIR="$BUILD/fuzz" FUZZ_JOBS=${FUZZ_JOBS:-$JOBS} \
        sh scripts/fuzz.sh all ci || status=1
fi
exit "$status"
