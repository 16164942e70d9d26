#!/bin/sh
# Builds a sandbox appliance (installed system, data volume, simulated flash, the tools the
# updater runs) with a sample patch, runs a whole update on it with its progress shown as a
# bar read from the progress file, shows the results and the library's log lines of the run
# (which go to a file of the sandbox instead of syslog) and removes the sandbox again; with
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

for d in tmp tmp/lock var/log etc etc.defaults proc dev tmpRoot initrd bin sbin usr/bin \
         simflash simkernel volume1 "volume1/upd@te/packages" .fake/disks/sda1 .fake/stage; do
    mkdir -p "$ROOT/$d"
done
ln -s /dev/null "$ROOT/dev/null"

# The real tools the updater runs, linked into the appliance.
for t in sh:bin dd:bin rm:bin mkdir:bin mv:bin cp:bin tar:bin xz:usr/bin cksum:usr/bin; do
    ln -s "$(command -v "${t%%:*}")" "$ROOT/${t#*:}/${t%%:*}"
done

# Fakes for the tools that would touch this machine; each records its calls.
fake() {
    { echo "#!/bin/sh"; echo "R='$ROOT'"; echo 'echo "$*" >> "$R/.fake/'"$1"'.calls"'; cat; } > "$ROOT/$2"
    chmod 755 "$ROOT/$2"
}
fake mount bin/mount <<'SH'
dev="${1#"$R"}"; dir="$2"; sysdir="${dir#"$R"}"
disk="$R/.fake/disks/${dev##*/}"
[ -d "$disk" ] || exit 32
rmdir "$dir" 2>/dev/null || exit 32
ln -s "$disk" "$dir" || exit 32
echo "$dev $sysdir ext4 rw,relatime 0 0" >> "$R/proc/mounts"
SH
fake umount bin/umount <<'SH'
for a; do dir="$a"; done
sysdir="${dir#"$R"}"
grep -v " $sysdir " "$R/proc/mounts" > "$R/.fake/mounts.new" || true
mv -f "$R/.fake/mounts.new" "$R/proc/mounts"
[ -L "$dir" ] && rm -f "$dir" && mkdir "$dir"
exit 0
SH
fake get_key_value bin/get_key_value <<'SH'
[ -r "$1" ] || exit 1
v=$(grep "^$2=" "$1" | head -n 1) || exit 1
v="${v#*=}"; v="${v#\"}"; printf '%s\n' "${v%\"}"
SH
fake sfdisk sbin/sfdisk <<'SH'
n=""; for a; do case "$a" in -N*) n="${a#-N}" ;; esac; disk="$a"; done
grep "^/dev/${disk##*/}$n " "$R/.fake/sfdisk.${disk##*/}" || exit 1
SH
cat > "$FAKE/sfdisk.hda" <<'EOF2'
/dev/hda1             63       530144       530082  83  Linux
/dev/hda2         530145      1333331       803187  82  Linux swap / Solaris
/dev/hda3        1333332      1433331       100000  83  Linux
/dev/hda4              0            0            0   0  Empty
EOF2

# The installed system, also on the disk that a mount of the system partition shows.
system_files() {
    mkdir -p "$1/etc.defaults" "$1/etc"
    printf 'majorversion="4"\nminorversion="0"\nbuildphase="1"\nbuildnumber="3700"\n' > "$1/etc.defaults/VERSION"
    printf 'unique="velm_bantam_ppc"\nsupportraid="no"\nmaxdisks="1"\n' > "$1/etc.defaults/velminfo.conf"
    cp "$1/etc.defaults/velminfo.conf" "$1/etc/velminfo.conf"
}
system_files "$ROOT"
system_files "$FAKE/disks/sda1"
truncate -s $((530082 * 512)) "$ROOT/dev/sda1"
printf 'rootfs / rootfs rw 0 0\n/dev/vg1/volume_1 /volume1 ext4 rw,noatime 0 0\n' > "$ROOT/proc/mounts"

# The simulated flash: six partitions of 4 KiB erase blocks, the FIS directory in the last.
be32() {
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) \
        $(($1 >> 8 & 255)) $(($1 & 255)))"
}
ff() { tr '\000' '\377' < /dev/zero | head -c "$1"; }
echo 4096 > "$ROOT/simflash/erasesize"
echo 0x4C000 > "$ROOT/simflash/flashsize"
n=0
FIS="$FAKE/fis"
: > "$FIS"
for part in "RedBoot 0x00000 0x08000 0x06000" "zImage 0x08000 0x20000 0x18000" \
            "rd.gz 0x28000 0x20000 0x10000" "vendor 0x48000 0x02000 0x00100" \
            "RedBoot_Config 0x4A000 0x01000 0x01000" "FIS_Directory 0x4B000 0x01000 0x01000"; do
    set -- $part
    name=$(echo "$1" | tr _ ' ')
    echo "$2" > "$ROOT/simflash/mtd$n.offset"
    { head -c $(($4)) /dev/urandom; ff $(($3 - $4)); } > "$ROOT/dev/mtd$n"
    { printf '%s' "$name"; head -c $((16 - ${#name})) /dev/zero
      be32 $(($2)); be32 0; be32 $(($3)); be32 0; be32 $(($4)); head -c 220 /dev/zero; } >> "$FIS"
    n=$((n + 1))
done
{ cat "$FIS"; ff $((4096 - 6 * 256)); } > "$ROOT/dev/mtd5"

# The sample patch.
head -c 90000 /dev/urandom > "$PATCH/zImage"
head -c 100000 /dev/urandom > "$PATCH/rd.bin"
mkdir -p "$FAKE/stage/etc" "$FAKE/stage/usr/share"
echo "sample system" > "$FAKE/stage/etc/issue"
head -c 100000000 /dev/zero > "$FAKE/stage/usr/share/data.img"
tar -cf "$FAKE/hda1.tar" -C "$FAKE/stage" .
xz -0 -T0 -c "$FAKE/hda1.tar" > "$PATCH/hda1.tgz"
EXTRACT=$(( $(wc -c < "$FAKE/hda1.tar") / 1024 + 1 ))
rm -rf "$FAKE/stage" "$FAKE/hda1.tar"
echo "base package" > "$PATCH/packages/base.pkg"
echo "index" | xz -c > "$PATCH/indexdb.tgz"
printf 'unique="velm_bantam_ppc"\nmajorversion="4"\nminorversion="1"\nbuildphase="2"\nbuildnumber="3810"\nextractsize="%s"\npackageextractsize="1"\nindexdbextractsize="1"\n' \
    "$EXTRACT" > "$PATCH/VERSION"
cp "$BIN" "$PATCH/updater"
mkdir "$FAKE/flash.before" && cp "$ROOT"/dev/mtd[0-5] "$FAKE/flash.before/"
[ -n "${VELM_SIMFLASH_FAULTS:-}" ] && printf '%s\n' "$VELM_SIMFLASH_FAULTS" > "$ROOT/simflash/faults"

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
exit "$STATUS"
