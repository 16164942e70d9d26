#!/bin/sh
# Builds a sandbox appliance (sandbox_appliance.sh: installed system with its configuration,
# data volume, simulated flash, the tools the updater runs) with a sample patch, runs a
# whole update on it with its progress shown as a bar read from the progress file, shows
# the results and the library's log lines of the run (which go to a file of the sandbox
# instead of syslog), then what the conversion did (sandbox_report.sh: each step, the files
# it changed with a short diff, and whether every step converted), and removes the sandbox
# again; with
# VELM_KEEP_SANDBOX=1 the sandbox is kept for a look at its files. VELM_SIMFLASH_FAULTS holds
# fault settings of the simulated flash (platform/SIMULATED_FLASH.md), one a line, for a run
# that fails:
#   VELM_SIMFLASH_FAULTS='fail WRITE /dev/mtd1 * 5' sh scripts/sandbox_update.sh <build-dir>
set -e
[ -n "$1" ] || { echo "usage: $0 <build-dir>" >&2; exit 2; }
BUILD=$(cd "$1" && pwd)
BIN="$BUILD/updater/program/updater"
[ -x "$BIN" ] || { echo "no updater program in $BUILD" >&2; exit 1; }
ROOT=$(mktemp -d "${TMPDIR:-/tmp}/velm-appliance-XXXXXX")
chmod 755 "$ROOT"
keep() { [ -n "${VELM_KEEP_SANDBOX:-}" ] && [ "$VELM_KEEP_SANDBOX" != 0 ]; }
cleanup() {
    [ -n "${PID:-}" ] && kill "$PID" 2>/dev/null
    if keep; then
        echo "sandbox kept in $ROOT (remove it with: rm -rf $ROOT)"
    else
        rm -rf "$ROOT"
        echo "sandbox removed (VELM_KEEP_SANDBOX=1 keeps it)"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
PATCH="$ROOT/volume1/upd@te"
FAKE="$ROOT/.fake"
sh "$(dirname "$0")/sandbox_appliance.sh" "$ROOT" "$BIN"
mkdir "$FAKE/flash.before" && cp "$ROOT"/dev/mtd[0-5] "$FAKE/flash.before/"
[ -n "${VELM_SIMFLASH_FAULTS:-}" ] && printf '%s\n' "$VELM_SIMFLASH_FAULTS" > "$ROOT/simflash/faults"
# The configuration as it stands before the update, for the report of the conversion.
sh "$(dirname "$0")/sandbox_report.sh" --snapshot "$ROOT"

# The update, with its progress as a bar: stage A is the first 10 percent, P up to 60,
# C up to 95, R the end.
echo "Updating the sandbox appliance in $ROOT"
LOG="$ROOT/var/log/messages"
VELM_ROOT="$ROOT" VELM_LOG_FILE="$LOG" "$PATCH/updater" -x > "$ROOT/updater.out" 2>&1 &
PID=$!
bar() {
    rec=$(cat "$ROOT/tmp/update.progress" 2>/dev/null | tr -d ' ')
    stage=${rec%%:*}; value=${rec#*:}; value=${value%%:*}
    case "$value" in ''|*[!0-9-]*) return ;; esac
    [ "$value" -lt 0 ] && { printf '\r[ stage %s failed with code %s ]%40s\n' "$stage" "${value#-}" ''; return; }
    case "$stage" in
        A) total=$((value / 10)) ;; P) total=$((10 + value / 2)) ;;
        C) total=$((60 + value * 35 / 100)) ;; R) total=100 ;; *) return ;;
    esac
    fill=$((total * 40 / 100))
    line=$(printf '[%s%s] %3d%%  stage %s %3d%%' "$(printf '%*s' "$fill" '' | tr ' ' '#')" \
        "$(printf '%*s' $((40 - fill)) '')" "$total" "$stage" "$value")
    [ "$line" = "$LAST" ] || printf '\r%s' "$line"
    LAST=$line
}
LAST=""
while kill -0 "$PID" 2>/dev/null; do bar; sleep 0.1; done
set +e
wait "$PID"
STATUS=$?
set -e
PID=""
bar
echo

echo "exit status: $STATUS"
echo "results in the sandbox $ROOT:"
echo "  progress record  $ROOT/tmp/update.progress: $(cat "$ROOT/tmp/update.progress")"
echo "  update log       $ROOT/var/log/velmupdate.log:"
sed 's/^/      /' "$ROOT/var/log/velmupdate.log"
[ -f "$ROOT/tmp/update.message" ] && echo "  message file     $ROOT/tmp/update.message: $(cat "$ROOT/tmp/update.message")"
echo "  flash            $ROOT/dev/mtd0 .. mtd5 (journal of the flash requests: $ROOT/simflash/journal)"
cmp -s -n 90000 "$PATCH/zImage" "$ROOT/dev/mtd1" && echo "      mtd1 holds the new zImage"
cmp -s -n 100000 "$PATCH/rd.bin" "$ROOT/dev/mtd2" && echo "      mtd2 holds the new rd.bin"
SAME=""
for n in 0 1 2 3 4 5; do cmp -s "$FAKE/flash.before/mtd$n" "$ROOT/dev/mtd$n" && SAME="$SAME mtd$n"; done
echo "      as before the update:${SAME:- none}"
echo "  data volume      $ROOT/volume1: $(cd "$ROOT/volume1" && ls -d Velm* 2>/dev/null | tr '\n' ' ')"
echo "  migration copy   $FAKE/disks/sda1/.velm/patch: $(ls "$FAKE/disks/sda1/.velm/patch" 2>/dev/null | tr '\n' ' ')"
[ -f "$ROOT/simflash/faults" ] && echo "  flash faults     $ROOT/simflash/faults: $(grep -v '^#' "$ROOT/simflash/faults" | tr '\n' ';')"
if [ -s "$ROOT/updater.out" ]; then
    echo "  program output   $ROOT/updater.out:"
    sed 's/^/      /' "$ROOT/updater.out"
else
    echo "  program output   none"
fi
echo "  log lines        $LOG (syslog on the appliance):"
if [ -s "$LOG" ]; then sed 's/^/      /' "$LOG"; else echo "      none"; fi
sh "$(dirname "$0")/sandbox_report.sh" "$ROOT" "$LOG" "$STATUS" || true
exit "$STATUS"
