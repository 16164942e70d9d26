#!/bin/sh
# What the conversion of an update did on a sandbox appliance (sandbox_appliance.sh):
#   sh scripts/sandbox_report.sh --snapshot ROOT   keeps the files the steps convert
#   sh scripts/sandbox_report.sh ROOT LOG [STATUS] after the update: the report
# The report lists each step of the appliance's list (ROOT/.fake/steps, sandbox_config.sh)
# as the update's log LOG shows it (ran or not, failed, the error lines logged while it
# ran) with the files it changed against the snapshot and a short diff of each, and ends
# with one line that says whether every step converted: ran, logged no error and changed
# its files. Exit status 0 when every step converted, 1 otherwise.
set -e
if [ "$1" = --snapshot ]; then
    ROOT=$2
    rm -rf "$ROOT/.fake/config.before"
    mkdir -p "$ROOT/.fake/config.before"
    cut -f 4 "$ROOT/.fake/steps" | tr ' ' '\n' | sort -u | while read -r p; do
        [ -n "$p" ] || continue
        if [ -e "$ROOT$p" ] || [ -L "$ROOT$p" ]; then
            (cd "$ROOT" && cp -a --parents ".$p" "$ROOT/.fake/config.before/")
        fi
    done
    exit 0
fi
[ $# -ge 2 ] || { echo "usage: $0 --snapshot ROOT | $0 ROOT LOG [STATUS]" >&2; exit 2; }
ROOT=$1
LOG=$2
STATUS=${3:-}
STEPS="$ROOT/.fake/steps"
BEFORE="$ROOT/.fake/config.before"
WORK="$ROOT/.fake/report"
rm -rf "$WORK"
mkdir -p "$WORK"
DIFF_LINES=${SANDBOX_DIFF_LINES:-14}

# The log, cut into the rows of the step list. The runner announces a row of a threshold
# with "update config for version: T" and names it in "failed to exec T"; the rows of
# every build run unannounced one after the other, each ending with a line of its own
# (the list's last-line text) after which the runner's "failed to update config" names it.
awk -F '\t' -v work="$WORK" '
    FNR == NR { n++; T[n] = $1; L[n] = $3; next }
    function mark(r) { print r > (work "/ran") }
    function fail(r, line) { print r > (work "/failed"); err(r, line) }
    function err(r, line) { if (r > 0) print line > (work "/errors." r) }
    /Original info before upgrade/ { on = 1; cur = 0; if (T[1] == 0) { cur = 1; mark(1) }; next }
    !on || off { next }
    /updater_main|Congratulation/ { off = 1; next }
    /libconfigupdate[^ ]* update config for version: / {
        t = $0; sub(/.*version: /, "", t)
        for (j = cur + 1; j <= n; j++) if (T[j] == t) { cur = j; mark(j); break }
        ended = 0; next
    }
    /libconfigupdate[^ ]* failed to exec / { fail(cur, $0); ended = 0; next }
    /libconfigupdate[^ ]* failed to update config for version/ {
        fail(ended ? last : cur, $0); ended = 0; next
    }
    {
        if ($0 ~ /^err /) err(cur, $0)
        ended = 0
        if (cur > 0 && L[cur] != "-" && index($0, L[cur])) {
            last = cur; ended = 1
            if (cur < n && T[cur + 1] == 0) { cur++; mark(cur) }
        }
    }' "$STEPS" "$LOG"

is_text() { [ ! -s "$1" ] || grep -Iq . "$1"; }
# shows the first lines of a diff or a new file, indented
short() {
    awk -v max="$DIFF_LINES" 'NR <= max { print "          " $0 } END {
        if (NR > max) printf "          ... (%d more lines)\n", NR - max }'
}
# Changes of one path (file or folder) against the snapshot: lines "added|removed|changed REL".
changes() {
    { (cd "$BEFORE" && find ".$1" \( -type f -o -type l \) 2>/dev/null) || true
      (cd "$ROOT" && find ".$1" \( -type f -o -type l \) 2>/dev/null) || true; } | sort -u |
    while read -r f; do
        rel=${f#.}
        if [ ! -e "$BEFORE$rel" ] && [ ! -L "$BEFORE$rel" ]; then
            echo "added $rel"
        elif [ ! -e "$ROOT$rel" ] && [ ! -L "$ROOT$rel" ]; then
            echo "removed $rel"
        elif ! cmp -s "$BEFORE$rel" "$ROOT$rel"; then
            echo "changed $rel"
        fi
    done
}
show() {  # KIND REL
    case "$2" in
        /.fake/*.calls)  # a fake program's record of its calls
            prog=${2#/.fake/}
            if [ -e "$BEFORE$2" ]; then
                diff "$BEFORE$2" "$ROOT$2" | sed -n 's/^> //p'
            else
                cat "$ROOT$2"
            fi | while read -r args; do echo "        ran ${prog%.calls} $args"; done
            return ;;
    esac
    case "$1" in
        removed) echo "        removed $2" ;;
        added)
            if is_text "$ROOT$2"; then
                echo "        added $2 ($(wc -c < "$ROOT$2") bytes):"
                sed 's/^/+/' "$ROOT$2" | short
            else
                echo "        added $2 ($(wc -c < "$ROOT$2") bytes, not text)"
            fi ;;
        changed)
            if is_text "$BEFORE$2" && is_text "$ROOT$2"; then
                echo "        changed $2:"
                diff -U 1 "$BEFORE$2" "$ROOT$2" | tail -n +3 | short || true
            else
                echo "        changed $2 (not text)"
            fi ;;
    esac
}

echo
echo "== What the conversion did (the configuration against a snapshot taken before the update)"
touch "$WORK/ran" "$WORK/failed" "$WORK/shown"
if [ ! -s "$WORK/ran" ]; then
    cut -f 4 "$STEPS" | tr ' ' '\n' | sort -u | while read -r p; do
        [ -n "$p" ] && changes "$p"
    done > "$WORK/mine"
    if [ -s "$WORK/mine" ]; then
        echo "  the files of the steps changed all the same:"
        while read -r kind rel; do show "$kind" "$rel"; done < "$WORK/mine"
    else
        echo "  every file of the steps is as it was before the update"
    fi
    echo
    echo "conversion: no step ran (the update ended${STATUS:+ with status $STATUS} before its conversion; the reasons are in the log lines above)"
    exit 1
fi
total=0 converted=0 notes=""
i=0
while IFS="$(printf '\t')" read -r t name _last paths; do
    i=$((i + 1))
    total=$((total + 1))
    if [ "$t" = 0 ]; then when="every build"; else when="builds up to $t"; fi
    if ! grep -qx "$i" "$WORK/ran"; then
        echo "  $name ($when): did not run"
        notes="$notes $name(did not run)"
        continue
    fi
    : > "$WORK/mine"
    for p in $paths; do changes "$p"; done >> "$WORK/mine"
    state=converted
    if grep -qx "$i" "$WORK/failed"; then
        state=failed
    elif [ -s "$WORK/errors.$i" ]; then
        state="logged errors"
    elif [ ! -s "$WORK/mine" ]; then
        state="changed nothing"
    fi
    echo "  $name ($when): $state"
    [ -s "$WORK/errors.$i" ] && sed 's/^/        log: /' "$WORK/errors.$i"
    while read -r kind rel; do
        owner=$(awk -v r="$rel" '$2 == r { print $1 }' "$WORK/shown")
        if [ -n "$owner" ]; then
            echo "        $kind $rel (the diff under $owner above holds this step's change too)"
        else
            show "$kind" "$rel"
            echo "$name $rel" >> "$WORK/shown"
        fi
    done < "$WORK/mine"
    if [ "$state" = converted ]; then
        converted=$((converted + 1))
    else
        notes="$notes $name($state)"
    fi
done < "$STEPS"
echo
if [ "$converted" -eq "$total" ]; then
    echo "conversion: every step converted ($converted of $total steps, none logged an error)"
else
    echo "conversion: not every step converted ($converted of $total steps;$notes)"
    exit 1
fi
