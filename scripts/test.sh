#!/bin/sh
# Set-up, configure and build once (clang, under AddressSanitizer and UBSan, every object
# also instrumented for libFuzzer), build the libraries and the tests once more with the
# system's own compiler (g++, Release; VELM_GCC=0 leaves it out), then run the whole suite:
# every test program of the clang build once whole and once in shuffled order (the cases of
# one program share a process, so none may depend on another's order or leftovers), then
# every fuzz target for a short run (VELM_FUZZ=0 leaves them out). The test programs and the
# fuzz targets link the same libraries. A build that fails or warns fails the run.
#   sh scripts/test.sh [--full] [CTEST ARGUMENTS]
# --full also runs every case alone through ctest (CTEST ARGUMENTS go to it), which CI
# leaves out: the whole and shuffled runs already run every case twice.
# Each stage prints its wall time as it ends; the last line is "N passed, N failed" over
# the case runs of the program runs and the fuzz targets.
set -e
cd "$(dirname "$0")/.."
FULL=0
if [ "$1" = --full ]; then
    FULL=1
    shift
fi
START=$(date +%s)
STAGE_START=$START
stage_done() {
    now=$(date +%s)
    echo "stage $1: $((now - STAGE_START)) s"
    STAGE_START=$now
}

sh scripts/setup.sh
stage_done set-up

JOBS=${JOBS:-$(nproc)}
# A build folder configured before with another compiler starts anew: configure DIR CXX
# ARGUMENTS... configures DIR for the C++ compiler CXX (its C compiler beside it).
configure() {
    dir=$1
    cxx=$2
    shift 2
    if [ -f "$dir/CMakeCache.txt" ] &&
       ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\{0,1\}$cxx\$" "$dir/CMakeCache.txt"; then
        echo "$dir was configured with another compiler: configuring it anew"
        rm -rf "$dir"
    fi
    cmake -S . -B "$dir" "$@" >/dev/null
}
# The build shows its output and keeps it: a failure or a warning fails the run.
checked_build() {
    { cmake --build "$1" -j "$JOBS" 2>&1; echo $? > "$1/build.status"; } | tee "$1/build.log"
    [ "$(cat "$1/build.status")" = 0 ] || exit 1
    if grep -q 'warning:' "$1/build.log"; then
        grep 'warning:' "$1/build.log" | sort -u | head -n 20
        echo "the build in $1 warns" >&2
        exit 1
    fi
}

BUILD=${BUILD_DIR:-build-test}
configure "$BUILD" clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELM_SANITIZE=ON -DVELM_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug
checked_build "$BUILD"
stage_done build

# The libraries and the tests as a newcomer builds them with the system's own compiler: a
# file that compiles only with clang's headers or warns only under g++ fails here.
if [ "${VELM_GCC:-1}" != 0 ]; then
    GCC_BUILD=${GCC_BUILD_DIR:-build-gcc}
    configure "$GCC_BUILD" g++ -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
        -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=ON -DVELM_BENCH=OFF
    checked_build "$GCC_BUILD"
    stage_done "gcc build"
fi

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
# The programs with the most cases start first, so the longest runs do not come last.
for p in $PROGRAMS; do
    list="$LOGS/$(basename "$p").list"
    "$p" --gtest_list_tests > "$list" || { echo "$p: cannot list its cases" >&2; exit 1; }
    if grep -q -- '-byte object <' "$list"; then
        echo "$p: a parameterised case is printed as raw bytes; give it a name and a PrintTo" >&2
        exit 1
    fi
    echo "$(grep -c '^  ' "$list") $p" >> "$LOGS/sizes"
done
sort -rn "$LOGS/sizes" | while read -r cases p; do
    echo "$p whole"
    echo "$p shuffled"
done > "$LOGS/runs"

# One run per line: the program and its mode. Twice as many runs as jobs at once: many
# cases wait on other processes (fakes, locks, children), and another run fills the core.
xargs -P "${TEST_JOBS:-$((JOBS * 2))}" -L 1 sh -c '
    name=$(basename "$0").$1
    if [ "$1" = shuffled ]; then set -- --gtest_shuffle; else set --; fi
    if "$0" "$@" > "'"$LOGS"'/$name.log" 2>&1; then
        echo ok > "'"$LOGS"'/$name.result"
    else
        echo failed > "'"$LOGS"'/$name.result"
    fi' < "$LOGS/runs"
runs_passed=0
runs_failed=0
cases_passed=0
cases_failed=0
for r in "$LOGS"/*.result; do
    name=$(basename "$r" .result)
    log="$LOGS/$name.log"
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$log" | tail -n 1)
    failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log" | tail -n 1)
    cases_passed=$((cases_passed + ${passed:-0}))
    if [ "$(cat "$r")" = ok ]; then
        runs_passed=$((runs_passed + 1))
        echo "program run $name: passed (${passed:-0} cases)"
    else
        runs_failed=$((runs_failed + 1))
        # A run that ended before its summary (a crash, a sanitizer report) counts as one.
        cases_failed=$((cases_failed + ${failed:-1}))
        echo "program run $name: FAILED ($BUILD/$LOGS/$name.log)"
        grep -E '^\[  FAILED  \]|^Note: Randomizing' "$log" | head -n 40 || true
        # What each failed case printed, its last lines: the check that failed and its message.
        awk '/^\[ RUN      \]/ { n = 0 } { block[n++] = $0 }
             /^\[  FAILED  \] .*\([0-9]+ ms\)$/ {
                 from = n > 60 ? n - 60 : 0
                 for (i = from; i < n; i++) print "    " block[i]
             }' "$log" | head -n 400
        tail -n 20 "$log"
    fi
done
echo "program runs (whole and shuffled): $runs_passed passed, $runs_failed failed"

status=0
[ "$runs_failed" -eq 0 ] || status=1
if [ "$FULL" = 1 ]; then
    ctest --output-on-failure -j "$JOBS" "$@" || status=1
fi
stage_done "test runs"

cd "$TOP"
# Every fuzz target for a short run; a crash, sanitizer report, leak or time-out fails.
fuzz_passed=0
fuzz_failed=0
if [ "${VELM_FUZZ:-1}" != 0 ]; then
    summary="$BUILD/fuzz/summary.log"
    fuzz_status=0
    FUZZ_BUILT=1 FUZZ_BUILD_DIR="$BUILD/fuzz" FUZZ_JOBS=${FUZZ_JOBS:-$JOBS} \
        sh scripts/fuzz.sh all ci > "$summary" || fuzz_status=1
    cat "$summary"
    fuzz_total=$(grep -c '^fuzz ' "$summary" || true)
    fuzz_failed=$(grep -c '^  see ' "$summary" || true)
    fuzz_passed=$((fuzz_total - fuzz_failed))
    if [ "$fuzz_status" != 0 ]; then
        status=1
        [ "$fuzz_failed" -gt 0 ] || fuzz_failed=1
    fi
    stage_done fuzz
fi
echo "total: $(( $(date +%s) - START )) s"
echo "$((cases_passed + fuzz_passed)) passed, $((cases_failed + fuzz_failed)) failed"
exit "$status"
