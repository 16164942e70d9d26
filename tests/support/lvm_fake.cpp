/*
 * Keeps the records of fake LVM tools in plain files that shell scripts read and write. A physical
 * volume is a file holding its group's name, empty while it has none, with its size in a ".size"
 * file beside it. A group is a folder with a list of device paths and one file per logical volume
 * holding its bytes. Volumes must be made before a group can take them, since addpv ends with
 * status 5 when a volume's file is missing. The listings work out their totals from these files on
 * each call.
 */
#include "lvm_fake.hpp"

#include <vector>

namespace velmtest {

namespace {

// The state folder of every tool, "/.fake/lvm" under the sandbox root.
const char kCommon[] = R"SH(R="${FAKE_STATE%/.fake/*}"; L="$R/.fake/lvm"; [ -d "$L/pv" ] && [ -d "$L/vg" ] || mkdir -p "$L/pv" "$L/vg"
# Helpers answer with shell builtins where one serves, and in variables rather than through a
# command substitution: each program more, and each subshell, is a process start.
# A device argument as the appliance names it, in p.
dev() { case "$1" in "$R"/*) p="${1#"$R"}" ;; *) p="$1" ;; esac; }
# The file of physical volume $1 (a device path), in pf.
pvfile() { _k=; _r="$1"; while :; do case "$_r" in */*) _k="$_k${_r%%/*}_"; _r="${_r#*/}" ;; *) pf="$L/pv/$_k$_r"; return ;; esac; done; }
# The size in bytes of a device: a simulated array's "bytes" setting, else its file size.
size() {
  n="${1##*/}"
  if [ -f "$R/simmd/$n" ]; then
    _v=; while IFS= read -r _l || [ -n "$_l" ]; do case "$_l" in bytes=*) _v="${_l#bytes=}" ;; esac; done < "$R/simmd/$n"
    [ -z "$_v" ] || echo "$_v"
  else wc -c < "$R$1"; fi
}
# The first line of a file, in _v (empty when it has none).
first() { _v=; read -r _v < "$1" || :; }
# The volume group named by $1, in g; the call ends with status 5 when there is none.
group() { g="${1##*/}"; [ -d "$L/vg/$g" ] || { echo "  Volume group \"$g\" not found" >&2; exit 5; }; }
addpv() { dev "$2"; pvfile "$p"; [ -f "$pf" ] || { echo "  Device $p not found" >&2; exit 5; }
  echo "$p" >> "$L/vg/$1/pvs"; echo "$1" > "$pf"; }
)SH";

// The device is the last argument, whatever options precede it. pvfile turns each slash into an
// underscore, so /dev/md0 is kept as "_dev_md0". The size is taken once, here; later listings read
// the stored number.
const char kPvcreate[] = R"SH(for a; do last="$a"; done
dev "$last"; [ -e "$R$p" ] || { echo "  Device $p not found" >&2; exit 5; }
pvfile "$p"; : > "$pf"; size "$p" > "$pf.size"
)SH";

const char kVgcreate[] = R"SH([ "$1" = -s ] && shift 2
g="${1##*/}"; shift
[ -d "$L/vg/$g" ] && { echo "  A volume group called $g already exists." >&2; exit 5; }
mkdir -p "$L/vg/$g/lv"; : > "$L/vg/$g/pvs"
for d; do addpv "$g" "$d"; done
)SH";

// group must run first: it checks the name and sets g, which addpv then writes into the volume's
// file.
const char kVgextend[] = R"SH(group "$1"; addpv "$g" "$2"
)SH";

const char kLvcreate[] = R"SH(bytes="${2%b}"; name="$4"; group "$5"
echo "$bytes" > "$L/vg/$g/lv/$name"
)SH";

// Free space is the volumes' sizes less those of the logical volumes. Two volumes of 8388608 bytes
// and one logical volume of 4194304 give 16777216B in all and 12582912B free.
const char kVgsGroups[] = R"SH(for d in "$L"/vg/*; do
  [ -d "$d" ] || continue; g="${d##*/}"; total=0; used=0
  while read -r p; do pvfile "$p"; first "$pf.size"; total=$((total + _v)); done < "$d/pvs"
  for lv in "$d"/lv/*; do [ -f "$lv" ] && first "$lv" && used=$((used + _v)); done
  printf '  %s|VG-%s|%sB|%sB|4194304B\n' "$g" "$g" "$total" $((total - used))
done
)SH";

const char kVgsPvs[] = R"SH(group "$4"
while read -r p; do printf '  %s\n' "$p"; done < "$L/vg/$g/pvs"
)SH";

// A group without logical volumes still yields one row, with its three fields blank.
const char kVgsLvs[] = R"SH(group "$2"
n=0
for lv in "$L/vg/$g"/lv/*; do
  [ -f "$lv" ] || continue; n=1; first "$lv"; printf '  %s|LV-%s-%s|%s\n' "${lv##*/}" "$g" "${lv##*/}" "$_v"
done
[ "$n" = 1 ] || echo "   ||"
)SH";

// The path gives both names: /dev/vg1/data is split into group vg1 and logical volume data.
const char kLvremove[] = R"SH(dev "$2"; v="$p"; group "${v%/*}"
[ -f "$L/vg/$g/lv/${v##*/}" ] || { echo "  Failed to find logical volume \"$g/${v##*/}\"" >&2; exit 5; }
rm -f "$L/vg/$g/lv/${v##*/}"
)SH";

// The volumes are released before the folder goes, because the list of them lies in it. They stay
// physical volumes, with their sizes, and belong to no group.
const char kVgremove[] = R"SH(group "$2"
while read -r p; do pvfile "$p"; : > "$pf"; done < "$L/vg/$g/pvs"
rm -rf "$L/vg/$g"
)SH";

const char kPvremove[] = R"SH(for a; do last="$a"; done
dev "$last"; pvfile "$p"; [ -f "$pf" ] || { echo "  No PV label found on $p." >&2; exit 5; }
rm -f "$pf" "$pf.size"
)SH";

// Turns each underscore of a file name back into a slash, so "_dev_md0" is listed as /dev/md0.
// This holds only for device paths that have no underscore of their own.
const char kPvs[] = R"SH(for f in "$L"/pv/*; do
  case "$f" in *.size) continue ;; esac; [ -f "$f" ] || continue
  p=; _r="${f##*/}"; while :; do case "$_r" in *_*) p="$p${_r%%_*}/"; _r="${_r#*_}" ;; *) p="$p$_r"; break ;; esac; done
  first "$f"; g="$_v"; n=0
  [ -n "$g" ] && while IFS= read -r _l; do n=$((n + 1)); done < "$L/vg/$g/pvs"
  if [ -n "$g" ]; then printf '  %s|%s|VG-%s|%s\n' "$p" "$g" "$g" "$n"; else printf '  %s|||0\n' "$p"; fi
done
)SH";

}  // namespace

void InstallLvmState(const FakePrograms &fakes)
{
    // Goes before each body, as every call is a new shell that needs the helpers and paths set
    // again.
    const std::string c = kCommon;
    fakes.Install("/sbin/pvcreate", {{"-ff -y --metadatasize 512K *", "", 0, c + kPvcreate}});
    fakes.Install("/sbin/vgcreate", {{"*", "", 0, c + kVgcreate}});
    fakes.Install("/sbin/vgextend", {{"* *", "", 0, c + kVgextend}});
    fakes.Install("/sbin/lvcreate", {{"-L * -n * *", "", 0, c + kLvcreate}});
    fakes.Install("/sbin/vgs", {
        {"--noheading -o vg_name,vg_uuid,vg_size,vg_free,vg_extent_size --separator | --unit b", "", 0, c + kVgsGroups},
        {"--noheading -o pv_name *", "", 0, c + kVgsPvs},
        {"--noheading * -o lv_name,lv_uuid,lv_size --units b --nosuffix --separator |", "", 0, c + kVgsLvs},
    });
    fakes.Install("/sbin/lvremove", {{"-f *", "", 0, c + kLvremove}});
    fakes.Install("/sbin/vgremove", {{"-f *", "", 0, c + kVgremove}});
    fakes.Install("/sbin/pvremove", {{"*", "", 0, c + kPvremove}});
    fakes.Install("/sbin/pvs", {{"--noheading -o pv_name,vg_name,vg_uuid,pv_count --separator |", "", 0, c + kPvs}});
    fakes.Install("/sbin/lvm", {{"pvscan", "", 0, ""}});
}

}  // namespace velmtest
