#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs them:
#   scripts/fuzz.sh [TARGET] [RUNS]
# TARGET: names of fuzz/targets/, comma-separated ("all": every target); RUNS: runs of each
# target (default 1000000), or "ci" for the short runs of fuzz/ci-runs (what CI runs). Prints the runs and crashes of each target; exits non-zero
# when any target crashed, reported a sanitizer error or leak, or timed out.
# FUZZ_JOBS targets run at once (default 2); inputs that failed are kept in
# $FUZZ_BUILD_DIR/artifacts/, the fuzzer output in $FUZZ_BUILD_DIR/logs/.
set -e
cd "$(dirname "$0")/.."
# Absolute paths: a target may change its working folder.
BUILD=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")

if [ "$1" = "--one" ]; then
    # One target: its runs and crashes into logs/<target>.result.
    t=$2 runs=$3
    work=$(mktemp -d)
    dict=""
    [ -f "fuzz/dict/$t.dict" ] && dict="-dict=$PWD/fuzz/dict/$t.dict"
    seeds=""
    [ -d "fuzz/corpus/$t" ] && seeds="$PWD/fuzz/corpus/$t"
    flags=""
    [ -f "fuzz/flags/$t" ] && flags=$(cat "fuzz/flags/$t")
    log="$BUILD/logs/$t.log"
    rc=0
    "$BUILD/fuzz_$t" -runs="$runs" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
        -artifact_prefix="$BUILD/artifacts/$t-" -print_final_stats=1 $dict $flags \
        "$work" $seeds >"$log" 2>&1 || rc=$?
    rm -rf "$work"
    done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    crashes=$(ls "$BUILD/artifacts" | grep -c "^$t-" || true)
    [ "$rc" -ne 0 ] && [ "$crashes" -eq 0 ] && crashes=1
    echo "$t ${done:-0} $crashes" >"$BUILD/logs/$t.result"
    exit 0
fi

TARGET=${1:-all}
RUNS=${2:-1000000}
JOBS=${FUZZ_JOBS:-2}
# FUZZ_BUILT=1: the targets in $FUZZ_BUILD_DIR are built already (scripts/test.sh builds
# them with the test programs, in one tree); otherwise this folder's own build makes them.
if [ "${FUZZ_BUILT:-0}" != 1 ]; then
    command -v clang++ >/dev/null || sh scripts/setup.sh
    cmake -S fuzz -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build "$BUILD" -j "${BUILD_JOBS:-$(nproc)}" >/dev/null
fi
if [ "$TARGET" = "all" ]; then
    targets=$(cat "$BUILD/fuzz_targets.txt")
else
    targets=$(echo "$TARGET" | tr ',' ' ')
    for t in $targets; do
        [ -x "$BUILD/fuzz_$t" ] || { echo "fuzz: no target $t" >&2; exit 2; }
    done
fi
mkdir -p "$BUILD/logs" "$BUILD/artifacts"
for t in $targets; do
    rm -f "$BUILD/logs/$t.result" "$BUILD/artifacts/$t-"*
done
runs_of() {
    if [ "$RUNS" != "ci" ]; then
        echo "$RUNS"
        return
    fi
    n=$(awk -v t="$1" '$1 == t { print $2 }' fuzz/ci-runs)
    [ -n "$n" ] || n=$(awk '$1 == "default" { print $2 }' fuzz/ci-runs)
    echo "$n"
}
for t in $targets; do
    echo "$t $(runs_of "$t")"
done | xargs -P "$JOBS" -L 1 sh "$PWD/scripts/fuzz.sh" --one

failed=0 total=0
for t in $targets; do
    set -- $(cat "$BUILD/logs/$t.result" 2>/dev/null || echo "$t 0 1")
    printf 'fuzz %-12s runs %9s  crashes %s\n' "$1" "$2" "$3"
    total=$((total + 1))
    if [ "$3" -ne 0 ]; then
        failed=$((failed + 1))
        echo "  see $BUILD/logs/$t.log and $BUILD/artifacts/$t-*"
    fi
done
echo "fuzz: $((total - failed)) of $total targets passed"
[ "$failed" -eq 0 ]
