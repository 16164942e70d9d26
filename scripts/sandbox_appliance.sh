#!/bin/sh
# Builds a sandbox appliance in the empty folder ROOT: an installed system 4.0 (build 3700)
# with the configuration that system keeps (sandbox_config.sh), a data volume, the
# simulated flash, the tools the updater runs (real ones linked, fakes where the real one
# would touch this machine) and a sample patch 4.1 (build 3810) holding UPDATER as its
# updater program:
#   sh scripts/sandbox_appliance.sh ROOT UPDATER
# SANDBOX_DATA_KB sets the size of the sample system's data file (default 100000 KB).
# The demo (sandbox_update.sh) and the end-to-end tests build their appliance with it.
set -e
[ $# -eq 2 ] || { echo "usage: $0 ROOT UPDATER" >&2; exit 2; }
ROOT=$1
BIN=$2
HERE=$(cd "$(dirname "$0")" && pwd)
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
# The kernel of the board has call 405: the MTD driver's buffer is reserved and released.
printf '1 0\n0 0\n' > "$ROOT/simkernel/405"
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
head -c $((${SANDBOX_DATA_KB:-100000} * 1000)) /dev/zero > "$FAKE/stage/usr/share/data.img"
tar -cf "$FAKE/hda1.tar" -C "$FAKE/stage" .
xz -0 -T0 -c "$FAKE/hda1.tar" > "$PATCH/hda1.tgz"
EXTRACT=$(( $(wc -c < "$FAKE/hda1.tar") / 1024 + 1 ))
rm -rf "$FAKE/stage" "$FAKE/hda1.tar"
echo "base package" > "$PATCH/packages/base.pkg"
echo "index" | xz -c > "$PATCH/indexdb.tgz"
printf 'unique="velm_bantam_ppc"\nmajorversion="4"\nminorversion="1"\nbuildphase="2"\nbuildnumber="3810"\nextractsize="%s"\npackageextractsize="1"\nindexdbextractsize="1"\n' \
    "$EXTRACT" > "$PATCH/VERSION"
cp "$BIN" "$PATCH/updater"


# The configuration the installed system keeps, which the update converts.
sh "$HERE/sandbox_config.sh" "$ROOT"
