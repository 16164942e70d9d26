#!/bin/sh
# Runs the whole cut-off sweep of the updater (CI runs a sample of it): a kill and a power cut
# at every change step of a whole update and at every flash request that changes the flash,
# with -x and with the archive moved, each followed by the next start of the system, the same
# patch again and a newer patch; on the one-chip flash, a kill at every request of a
# roll-back, of a put-back and of a resize that moves a partition down, and on each of six
# layouts a kill, a power loss (the board started again, its windows laid from the FIS
# records) and a power loss inside the request (an erase, a write, a dd put-back cut
# half-way) at every request; the settle of a cut-off write (a put-back, a completion) cut
# those three ways and stopped by SIGTERM at each of its requests; and the exit sweep: every
# way a run ends early on a clean
# board, after a cut-off write and after a failed roll-back. Builds the test build first (as
# scripts/test.sh does).
#   sh scripts/cutoff-sweep.sh
# With "shares" it runs the sweep of the share roads instead: each road of the share writer,
# the delete and the data move killed and with the power lost before every change it makes,
# then the next share change and what the user does next. ROAD-PATTERN narrows the roads (a
# gtest filter on the road's name, "*rename*"); each road's parts add up to its count.
#   sh scripts/cutoff-sweep.sh shares [ROAD-PATTERN]
# SWEEP_JOBS shares of the points run at once (default 3); each prints how many of its cut
# points end whole, and the points that do not. Exits non-zero when any does not.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build-test}
JOBS=${JOBS:-3}
SWEEP_JOBS=${SWEEP_JOBS:-3}
cmake -S . -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELM_SANITIZE=ON -DVELM_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
if [ "$1" = shares ]; then
    TARGETS="test_shares velm_run_road"
    PROGRAM=test_shares
    FILTER="Roads/ShareCutRoads.*/${2:-*}"
    LOGS=$BUILD/share-cut-sweep
else
    TARGETS="test_updater updater"
    PROGRAM=test_updater
    FILTER='UpdaterCutOff.*:UpdaterChip.*:Cuts/UpdaterChipSweep.*:Layouts/UpdaterChipCuts.*:Settles/UpdaterChipSettle.*:UpdaterExits.*'
    LOGS=$BUILD/cutoff-sweep
fi
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$JOBS" --target $TARGETS >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
rm -rf "$LOGS"
mkdir -p "$LOGS"
START=$(date +%s)
i=0
pids=""
while [ "$i" -lt "$SWEEP_JOBS" ]; do
    VELM_CUT_SWEEP=full VELM_CUT_SWEEP_SHARD="$i/$SWEEP_JOBS" \
        "$BUILD/tests/$PROGRAM" --gtest_filter="$FILTER" \
        >"$LOGS/share-$i.log" 2>&1 &
    pids="$pids $!"
    i=$((i + 1))
done
failed=0
for pid in $pids; do
    wait "$pid" || failed=1
done
# Each share prints its part of a road: the parts add up per road (a road's name may hold blanks).
awk '/sweep \(/ {
        road = $0; sub(/\): [0-9]+ of .*/, ")", road)
        whole[road] += $(NF-11); all[road] += $(NF-9)
        if ($(NF-3) > steps[road]) steps[road] = $(NF-3)
        of[road] = $(NF-2) " " $(NF-1) " " $NF
        w += $(NF-11); a += $(NF-9)
    }
    /sweep of .*cut points end whole \(of [0-9]+\)$/ { w += $(NF-8); a += $(NF-6) }
    END {
        for (road in whole)
            print road ": " whole[road] " of " all[road] " cut points end whole (of " steps[road] " " of[road] | "sort"
        close("sort")
        print w " of " a " cut points end whole"
    }' "$LOGS"/share-*.log
grep -h "sweep of\|cut kinds of" "$LOGS"/share-*.log | sort
grep -h "exit row:" "$LOGS"/share-*.log | sort >"$LOGS/exit-rows.txt" || true
echo "$(($(date +%s) - START)) s"
if [ "$failed" != 0 ]; then
    grep -h -A3 "points not whole" "$LOGS"/share-*.log | head -n 60
    echo "some cut points do not end whole (logs in $LOGS)" >&2
    exit 1
fi
