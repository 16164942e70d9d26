#!/bin/sh
# Builds the benchmarks in Release (build-bench/, or $BENCH_BUILD_DIR) and runs every one.
# Arguments go to each benchmark program, e.g.
#   sh scripts/bench.sh --benchmark_repetitions=5 --benchmark_color=false
#   sh scripts/bench.sh --benchmark_filter=Growth     # the growth benchmarks alone
# Each program ends with the ratio of each of its pairs (the median over the repetitions)
# and with its growth figures (the cost of one operation at three sizes, the ratio of the
# largest size's to the smallest's, and the bound of that ratio); the last two tables
# gather the ratios and the growth figures of all programs (docs/BENCHMARKS.md lists the
# targets and the bounds).
# A benchmark that fails ends its own loop; its program goes on with its other benchmarks,
# names the failed side in its tables and exits non-zero, and so does a program that dies.
# Either way the script goes on with the other programs, prints both tables and then names
# every program and benchmark that failed, and exits non-zero.
# The benchmarks' scratch files go to a folder of this run's own in the build tree, not to
# /tmp; one run at a time uses a build folder (a second one is refused), so that no run
# removes or rebuilds what another one's benchmarks are using.
# BENCH_BUILT=1 runs the programs already built in the build folder (no set-up, no build).
set -e
cd "$(dirname "$0")/.."
BUILD=${BENCH_BUILD_DIR:-build-bench}
JOBS=${JOBS:-3}
mkdir -p "$BUILD"
exec 9>"$BUILD/.bench.lock"
if ! flock -n 9; then
    echo "another scripts/bench.sh runs in $BUILD; wait for it to end" >&2
    exit 1
fi
if [ "${BENCH_BUILT:-0}" != 1 ]; then
    sh scripts/setup.sh
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=OFF -DVELM_BENCH=ON >/dev/null
    cmake --build "$BUILD" -j "$JOBS" >/dev/null
fi
case "$BUILD" in
/*) ;;
*) BUILD="$(pwd)/$BUILD" ;;
esac
TMPDIR=$(mktemp -d "$BUILD/scratch.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
ratios="$BUILD/ratios.txt"
growth="$BUILD/growth.txt"
: >"$ratios"
: >"$growth"
failures="$BUILD/failures.txt"
: >"$failures"
status=0
for bench in "$BUILD"/bench/bench_*; do
    [ -x "$bench" ] || continue
    name=$(basename "$bench")
    echo "== $name"
    out="$BUILD/$name.out"
    # Repetitions of the two sides of a pair take turns, so that a change in the machine's
    # load during the run falls on both.
    code=0
    "$bench" --benchmark_enable_random_interleaving=true "$@" >"$out" 2>&1 || code=$?
    cat "$out"
    if [ "$code" != 0 ]; then
        status=1
        if grep -q '^failed: ' "$out"; then
            sed -n "s/^failed: /$name: /p" "$out" >>"$failures"
        elif [ "$code" -gt 128 ]; then
            echo "$name: ended by signal $((code - 128)) before it finished" >>"$failures"
        else
            echo "$name: ended with status $code" >>"$failures"
        fi
    fi
    echo
    # The lines under a program's "median ours <unit> baseline <unit> ratio" header.
    awk -v prog="${name#bench_}" '
        $1 == "median" && $NF == "ratio" { unit = $3; on = 1; next }
        on && NF >= 4 && ($NF ~ /^[0-9.]+$/ || $NF == "failed") {
            label = $1
            for (i = 2; i <= NF - 3; i++) label = label " " $i
            printf "%-18s %-16s %13s %13s %-3s %7s\n", prog, label, $(NF-2), $(NF-1), unit, $NF
            next
        }
        { on = 0 }' "$out" >>"$ratios"
    # The lines under a program's "growth size per op ... ratio bound" header.
    awk -v prog="${name#bench_}" '
        $1 == "growth" && $NF == "bound" { on = 1; next }
        on && NF >= 10 && ($NF == "within" || $NF == "ABOVE" || $NF == "FAILED") {
            printf "%-18s %s\n", prog, $0; next
        }
        { on = 0 }' "$out" >>"$growth"
done
echo "== all ratios (ours / baseline, median; lower is better)"
printf "%-18s %-16s %13s %13s %-3s %7s\n" program pair ours baseline "" ratio
cat "$ratios"
echo
echo "== all growth figures (median cost of one operation at each size; ratio = largest / smallest)"
printf "%-18s %-22s %10s %9s %10s %9s %10s %9s %7s %9s\n" program path size "per op" size "per op" \
    size "per op" ratio bound
cat "$growth"
if [ -s "$failures" ]; then
    echo
    echo "== failed"
    cat "$failures"
fi
exit $status
