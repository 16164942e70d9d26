#!/bin/sh
# Builds the benchmarks in Release (build-bench/, or $BENCH_BUILD_DIR) and runs every one.
# Arguments go to each benchmark program, e.g.
#   sh scripts/bench.sh --benchmark_repetitions=5 --benchmark_color=false
# Each program ends with the ratio of each of its pairs (the median over the repetitions).
# The benchmarks' scratch files go to a folder in the build tree, not to /tmp.
set -e
cd "$(dirname "$0")/.."
BUILD=${BENCH_BUILD_DIR:-build-bench}
JOBS=${JOBS:-3}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=OFF -DVELM_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" >/dev/null
TMPDIR="$(pwd)/$BUILD/scratch"
export TMPDIR
mkdir -p "$TMPDIR"
status=0
for bench in "$BUILD"/bench/bench_*; do
    [ -x "$bench" ] || continue
    echo "== $(basename "$bench")"
    "$bench" "$@" || status=1
    echo
done
rm -rf "$TMPDIR"
exit $status
