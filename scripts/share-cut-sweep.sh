#!/bin/sh
# Runs the whole cut-off sweep of the share roads (CI runs a sample of it): each road of the
# share writer, the delete and the data move killed and with the power lost before every
# change it makes, then the next share change and what the user does next (the look-up, a
# file of the share read, an encrypted share unlocked with its passphrase). Builds the test
# build first (as scripts/test.sh does).
#   sh scripts/share-cut-sweep.sh [ROAD-PATTERN]
# ROAD-PATTERN narrows the roads (a gtest filter on the road's name, "*rename*"). SWEEP_JOBS
# shares of the points run at once (default 3); each road prints how many of its cut points
# end whole, and the points that do not. Exits non-zero when any does not.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build-test}
JOBS=${JOBS:-3}
SWEEP_JOBS=${SWEEP_JOBS:-3}
ROADS=${1:-*}
cmake -S . -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELM_SANITIZE=ON -DVELM_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target test_shares velm_run_road >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
LOGS=$BUILD/share-cut-sweep
rm -rf "$LOGS"
mkdir -p "$LOGS"
START=$(date +%s)
i=0
pids=""
while [ "$i" -lt "$SWEEP_JOBS" ]; do
    VELM_CUT_SWEEP=full VELM_CUT_SWEEP_SHARD="$i/$SWEEP_JOBS" \
        "$BUILD/tests/test_shares" --gtest_filter="Roads/ShareCutRoads.*/$ROADS" \
        >"$LOGS/share-$i.log" 2>&1 &
    pids="$pids $!"
    i=$((i + 1))
done
failed=0
for pid in $pids; do
    wait "$pid" || failed=1
done
# Each share prints its part of a road: the parts add up per road (road names hold blanks).
awk '/sweep \(/ {
        road = $0; sub(/\): [0-9]+ of .*/, ")", road)
        whole[road] += $(NF-11); all[road] += $(NF-9)
        if ($(NF-3) > steps[road]) steps[road] = $(NF-3)
        w += $(NF-11); a += $(NF-9)
    }
    END {
        for (road in whole)
            print road ": " whole[road] " of " all[road] " cut points end whole (of " steps[road] " in the road)" | "sort"
        close("sort")
        print w " of " a " cut points end whole"
    }' "$LOGS"/share-*.log
echo "$(($(date +%s) - START)) s"
if [ "$failed" != 0 ]; then
    grep -h -A12 "points not whole" "$LOGS"/share-*.log | head -n 200
    echo "some cut points do not end whole (logs in $LOGS)" >&2
    exit 1
fi
