#!/bin/sh
# Builds the tree for one of the board's targets and runs every test program there, once
# whole; run it on every change to a byte format, a size or an offset (docs/TESTING.md).
#   sh scripts/target.sh i386|s390x
# i386: the board's word size, clang for i686 under AddressSanitizer and UBSan, its programs
# run on this machine. s390x: big-endian, clang for s390x without sanitizers (none for that
# target here), its programs run under qemu-user through binfmt; the cases that meet the
# emulator's own limits are left out by name (scripts/target/s390x-emulator.skip, each
# with its reason). The set-up (scripts/target/setup.sh) installs the target's multiarch
# libraries with apt-get; it depends on the archive's versions of the day, so this stays out
# of CI. Prints one line per program (passed, failed, skipped by name, skipped by the case
# itself) and ends with "N passed, N failed"; exits 1 when a case failed or a program did
# not finish.
# BUILD_DIR (default build-ARCH) and JOBS (default: the cores) as for scripts/test.sh.
set -e
cd "$(dirname "$0")/.."
ARCH=$1
case "$ARCH" in
i386) SANITIZE=ON ;;
s390x) SANITIZE=OFF ;;
*)
    echo "usage: sh scripts/target.sh i386|s390x" >&2
    exit 2
    ;;
esac
BUILD=${BUILD_DIR:-build-$ARCH}
JOBS=${JOBS:-$(nproc)}

sh scripts/setup.sh
sh scripts/target/setup.sh "$ARCH" "$BUILD/target-headers"
if [ "$ARCH" = s390x ]; then
    [ -f /proc/sys/fs/binfmt_misc/status ] ||
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    [ -f /proc/sys/fs/binfmt_misc/qemu-s390x ] || update-binfmts --enable qemu-s390x
fi

cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$(pwd)/scripts/target/$ARCH.cmake" \
    -DVELM_SANITIZE=$SANITIZE -DVELM_FUZZ=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
{ cmake --build "$BUILD" -j "$JOBS" 2>&1; echo $? > "$BUILD/build.status"; } > "$BUILD/build.log"
if [ "$(cat "$BUILD/build.status")" != 0 ]; then
    grep -E 'error|Error' "$BUILD/build.log" | head -n 40
    echo "the $ARCH build failed ($BUILD/build.log)" >&2
    exit 1
fi
if grep -q 'warning:' "$BUILD/build.log"; then
    grep 'warning:' "$BUILD/build.log" | sort -u | head -n 20
    echo "the $ARCH build warns" >&2
    exit 1
fi

FILTER=""
if [ "$ARCH" = s390x ]; then
    FILTER=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' scripts/target/s390x-emulator.skip |
        awk '{ print $1 }' | paste -s -d: -)
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$BUILD"
LOGS=target-runs
rm -rf "$LOGS"
mkdir -p "$LOGS"
PROGRAMS=$(find tests -maxdepth 1 -type f -name 'test_*' -perm -u+x | sort)
[ -n "$PROGRAMS" ] || { echo "no test programs in $BUILD/tests" >&2; exit 1; }
echo "$PROGRAMS" | xargs -P "${TEST_JOBS:-$JOBS}" -I{} sh -c '
    name=$(basename "$1")
    if [ -n "$2" ]; then set -- "$1" "--gtest_filter=-$2"; else set -- "$1"; fi
    "$@" --gtest_list_tests | grep -c "^  " > "'"$LOGS"'/$name.run" || true
    if "$@" > "'"$LOGS"'/$name.log" 2>&1; then
        echo ok > "'"$LOGS"'/$name.result"
    else
        echo failed > "'"$LOGS"'/$name.result"
    fi' sh {} "$FILTER"

# skipped: left out by name (the emulator's limits); own skip: skipped by the case itself.
printf '%-14s %7s %7s %8s %9s\n' program passed failed skipped 'own skip'
status=0
all_passed=0
all_failed=0
for p in $PROGRAMS; do
    name=$(basename "$p")
    log="$LOGS/$name.log"
    total=$("$p" --gtest_list_tests | grep -c '^  ' || true)
    skipped=$((total - $(cat "$LOGS/$name.run")))
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$log" | tail -n 1)
    failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log" | tail -n 1)
    own=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log" | tail -n 1)
    if [ "$(cat "$LOGS/$name.result")" != ok ]; then
        status=1
        # A run that ended before its summary (a crash, a sanitizer report) counts as one.
        failed=${failed:-1}
    fi
    printf '%-14s %7s %7s %8s %9s\n' "$name" "${passed:-0}" "${failed:-0}" "$skipped" "${own:-0}"
    all_passed=$((all_passed + ${passed:-0}))
    all_failed=$((all_failed + ${failed:-0}))
done
for p in $PROGRAMS; do
    name=$(basename "$p")
    [ "$(cat "$LOGS/$name.result")" = ok ] && continue
    echo "$name: FAILED ($BUILD/$LOGS/$name.log)"
    grep -E '^\[  FAILED  \]' "$LOGS/$name.log" | sort -u | head -n 40 || true
    grep -q '^\[  FAILED  \]' "$LOGS/$name.log" || tail -n 20 "$LOGS/$name.log"
done
echo "$ARCH: $all_passed passed, $all_failed failed"
exit "$status"
