#!/bin/sh
# Measures what the tests hold: puts each fault of a list, one at a time, into a clone of the
# committed tree, rebuilds the test program that covers the faulty file, runs it whole and
# prints whether the fault was killed (the program failed or ran past its time) or survived.
#   sh scripts/mutate.sh LIST...
# A LIST line is FILE<TAB>FIND<TAB>REPLACE<TAB>PROGRAM, with FILE relative to the tree, FIND a
# text that stands exactly once in it, REPLACE what it becomes (empty drops it) and PROGRAM a
# test program (test_core, test_updater, ...), with arguments after it where only some of its
# cases should run (a --gtest_filter); blank lines and lines that begin with '#' are
# skipped. In FIND and REPLACE "\n" stands for a line end and "\\" for a backslash. The
# clone is $MUTATE_DIR (default /tmp/velm-mutate), built with clang under AddressSanitizer as
# scripts/test.sh builds; each program first runs once unchanged, and one that fails then
# stops the measure (its faults would all count as killed). Ends 1 when any fault survived,
# 2 on a bad list line.
set -eu
cd "$(dirname "$0")/.."
SRC=$(pwd)
DIR=${MUTATE_DIR:-/tmp/velm-mutate}
JOBS=${MUTATE_JOBS:-$(nproc)}
LIMIT=${MUTATE_TIME_LIMIT:-1200}
[ $# -gt 0 ] || { echo "usage: sh scripts/mutate.sh LIST..." >&2; exit 2; }

rm -rf "$DIR"
git clone -q "$SRC" "$DIR"
LAUNCHER=""
command -v ccache >/dev/null && LAUNCHER="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
# shellcheck disable=SC2086
cmake -S "$DIR" -B "$DIR/build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELM_SANITIZE=ON -DVELM_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug $LAUNCHER >"$DIR/configure.log" 2>&1

# PROGRAM [ARGUMENTS]: builds and runs it; 3 when it does not build.
run_program() {
    set -- $1
    # The updater program too: the tests of the whole run start it.
    cmake --build "$DIR/build" -j"$JOBS" --target "$1" updater </dev/null >"$DIR/build.log" 2>&1 || return 3
    prog=$1
    shift
    (cd "$DIR/build/tests" && timeout "$LIMIT" "./$prog" "$@" </dev/null >"$DIR/run.log" 2>&1)
}

# FILE FIND REPLACE: 0 when FIND stood once and was replaced.
put_fault() {
    python3 - "$DIR/$1" "$2" "$3" <<'PY'
import sys
import re
def unescape(s):
    return re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), s)
path, find, repl = sys.argv[1], unescape(sys.argv[2]), unescape(sys.argv[3])
text = open(path, encoding="utf-8").read()
if text.count(find) != 1:
    sys.exit(1)
open(path, "w", encoding="utf-8").write(text.replace(find, repl))
PY
}

TAB=$(printf '\t')
killed=0 survived=0 skipped=0 baselined="|"
for list in "$@"; do
    while IFS= read -r line; do
        case "$line" in ''|'#'*) continue ;; esac
        # Split by hand: read would fold the two tabs around an empty REPLACE into one.
        file=${line%%"$TAB"*} rest=${line#*"$TAB"}
        find=${rest%%"$TAB"*} rest=${rest#*"$TAB"}
        replace=${rest%%"$TAB"*} program=${rest#*"$TAB"}
        case "$rest" in *"$TAB"*) ;; *)
            echo "bad line in $list: $line" >&2; exit 2 ;;
        esac
        case "$baselined" in *"|$program|"*) ;; *)
            run_program "$program" || { echo "baseline of $program fails: see $DIR/run.log" >&2; exit 2; }
            baselined="$baselined$program|" ;;
        esac
        if ! put_fault "$file" "$find" "$replace"; then
            printf 'not applied  %s: %s\n' "$file" "$find"
            skipped=$((skipped + 1))
            continue
        fi
        status=0
        run_program "$program" || status=$?
        git -C "$DIR" checkout -q -- "$file"
        if [ "$status" = 3 ]; then
            printf 'no build     %s: %s\n' "$file" "$find"
            skipped=$((skipped + 1))
        elif [ "$status" = 0 ]; then
            printf 'SURVIVED     %s: %s -> %s\n' "$file" "$find" "$replace"
            survived=$((survived + 1))
        else
            printf 'killed       %s: %s\n' "$file" "$find"
            killed=$((killed + 1))
        fi
    done <"$list"
done
echo "$killed killed, $survived survived, $skipped not applied or not built"
[ "$survived" = 0 ]
