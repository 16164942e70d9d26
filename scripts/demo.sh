#!/bin/sh
# Builds everything and runs the main job.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
if [ -x scripts/sandbox_update.sh ] && [ -x "$BUILD/updater/program/updater" ]; then
    exec sh scripts/sandbox_update.sh "$BUILD"
fi
echo "demo: the updater program is not built yet; running the core library's smoke tests"
cd "$BUILD" && ctest --output-on-failure -R '^(ErrorRecord|ErrorLog|SystemRoot|KeyValue|Trim)'
