#!/bin/sh
# Builds the benchmarks in Release (build-bench/, or $BENCH_BUILD_DIR) and runs every one.
# Arguments go to each benchmark program, e.g.
#   sh scripts/bench.sh --benchmark_repetitions=5 --benchmark_color=false
# Each program ends with the ratio of each of its pairs (the median over the repetitions);
# the last table gathers the ratios of all programs (the README lists their targets).
# The benchmarks' scratch files go to a folder in the build tree, not to /tmp.
set -e
cd "$(dirname "$0")/.."
BUILD=${BENCH_BUILD_DIR:-build-bench}
JOBS=${JOBS:-3}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=OFF -DVELM_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" >/dev/null
TMPDIR="$(pwd)/$BUILD/scratch"
export TMPDIR
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
ratios="$BUILD/ratios.txt"
: >"$ratios"
status=0
for bench in "$BUILD"/bench/bench_*; do
    [ -x "$bench" ] || continue
    name=$(basename "$bench")
    echo "== $name"
    out="$BUILD/$name.out"
    # Repetitions of the two sides of a pair take turns, so that a change in the machine's
    # load during the run falls on both.
    "$bench" --benchmark_enable_random_interleaving=true "$@" >"$out" 2>&1 || status=1
    cat "$out"
    echo
    # The lines under a program's "median ours <unit> baseline <unit> ratio" header.
    awk -v prog="${name#bench_}" '
        $1 == "median" && $NF == "ratio" { unit = $3; on = 1; next }
        on && NF >= 4 && $NF ~ /^[0-9.]+$/ {
            label = $1
            for (i = 2; i <= NF - 3; i++) label = label " " $i
            printf "%-18s %-16s %13s %13s %-3s %7s\n", prog, label, $(NF-2), $(NF-1), unit, $NF
            next
        }
        { on = 0 }' "$out" >>"$ratios"
done
rm -rf "$TMPDIR"
echo "== all ratios (ours / baseline, median; lower is better)"
printf "%-18s %-16s %13s %13s %-3s %7s\n" program pair ours baseline "" ratio
cat "$ratios"
exit $status
