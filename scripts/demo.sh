#!/bin/sh
# Set-up, build the updater, and run a whole update on a sandbox appliance.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_TESTS=OFF -DVELM_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target updater
exec sh scripts/sandbox_update.sh "$BUILD"
