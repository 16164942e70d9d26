/*
 * Plays mdadm with shell scripts that keep three records of an array in step: its settings file,
 * its sysfs members with a state and a slot each, and an examine text per member. Settings are
 * mostly changed by appending a line, because the last value of a key wins when setting reads
 * them. Creating an array starts the records afresh, while adding and growing build on them and
 * end with recount, which appends new totals of active and spare members. Stopping moves settings
 * and sysfs members aside, and assembling needs such a stopped copy to bring back.
 */
#include "md_fake.hpp"

namespace velmtest {

namespace {

// Shared by every rule: the sandbox root and the array's folders.
const char kCommon[] = R"SH(R="${FAKE_STATE%/.fake/*}"; [ -d "$R/simmd" ] && [ -d "$R/dev" ] || mkdir -p "$R/simmd" "$R/dev"
# Every helper here answers with shell builtins only, and in a variable rather than through a
# command substitution: a case calls the fake hundreds of times, and each program more (or
# subshell) is a process start.
# The last value of a setting of an array, in _v: setting md key.
setting() { _v=; { while IFS= read -r _l || [ -n "$_l" ]; do case "$_l" in "$2="*) _v="${_l#*=}" ;; esac; done < "$R/simmd/$1"; } 2>/dev/null; }
# A file's text on standard output (cat), for the texts the fakes keep.
show() { while IFS= read -r _l; do printf '%s\n' "$_l"; done < "$1"; [ -z "$_l" ] || printf '%s' "$_l"; }
# Replaces the lines of a file that start with $2 by $3 (sed -i "s/^$2.*/$3/").
reline() { _t=; while IFS= read -r _l || [ -n "$_l" ]; do case "$_l" in "$2"*) _l="$3" ;; esac; _t="$_t$_l
"; done < "$1"; printf '%s' "$_t" > "$1"; }
# Members of md in state $2 (a glob), one a line.
members() { for d in "$R/sys/block/$1/md"/dev-*; do [ -d "$d" ] || continue; read -r _s < "$d/state"; case "$_s" in $2) echo "${d##*/dev-}" ;; esac; done; }
# How many members of md are in state $2, in _n.
tally() { _n=0; for d in "$R/sys/block/$1/md"/dev-*; do [ -d "$d" ] || continue; read -r _s < "$d/state"; case "$_s" in $2) _n=$((_n + 1)) ;; esac; done; }
# The first slot of md no member holds, below $2, in slot (empty when every one is held).
free_slot() { slot=; i=0; while [ "$i" -lt "$2" ]; do taken "$1" "$i" || { slot="$i"; return; }; i=$((i + 1)); done; }
# Whether a member of md holds slot $2.
taken() { for _f in "$R/sys/block/$1/md"/dev-*/slot; do [ -f "$_f" ] || continue; _v=; read -r _v < "$_f"; [ "$_v" = "$2" ] && return 0; done; return 1; }
member() { [ -d "$R/sys/block/$1/md/dev-$2" ] || mkdir -p "$R/sys/block/$1/md/dev-$2"; echo "$3" > "$R/sys/block/$1/md/dev-$2/state"; echo "$4" > "$R/sys/block/$1/md/dev-$2/slot"; }
recount() { tally "$1" in_sync; echo "active_disks=$_n" >> "$R/simmd/$1"; tally "$1" spare; echo "spare_disks=$_n" >> "$R/simmd/$1"; }
need() { [ -f "$R/simmd/$1" ] || { echo "mdadm: /dev/$1 is not an active array" >&2; exit 1; }; }
)SH";

// Only -e and -z take their value from the next argument; any other word without a dash is a
// member. Position decides the role, and "missing" uses up a slot: with -n2, the list "a missing
// b" puts a in slot 0, leaves slot 1 empty and makes b a spare. With -n3 and -z 1000, bytes is
// 1000 * 1024 * 2 = 2048000. An array made again keeps its UUID unless next_uuid holds one, which
// is used up by the move. recount comes last, so its totals win over any in array_settings.
const char kCreate[] = R"SH(shift; md="${1##*/}"; shift
meta=1.2; level=""; n=0; kib=1048576; list=""
while [ $# -gt 0 ]; do
  case "$1" in
    -e) meta="$2"; shift ;;
    -z) kib="$2"; shift ;;
    -l*) level="${1#-l}" ;;
    -n*) n="${1#-n}" ;;
    -*) ;;
    *) list="$list $1" ;;
  esac
  shift
done
case "$level" in linear) mdlevel=-1 ;; *) mdlevel="$level" ;; esac
[ -d "$FAKE_STATE/uuid" ] && [ -d "$FAKE_STATE/examine" ] || mkdir -p "$FAKE_STATE/uuid" "$FAKE_STATE/examine"
# A test that wrote next_uuid/mdN gives the array made again under that path a new UUID.
[ -f "$FAKE_STATE/next_uuid/$md" ] && mv "$FAKE_STATE/next_uuid/$md" "$FAKE_STATE/uuid/$md"
[ ! -e "$FAKE_STATE/stopped/$md" ] || rm -rf "$FAKE_STATE/stopped/$md"
[ -f "$FAKE_STATE/uuid/$md" ] || printf '00000000:00000000:00000000:%08x\n' "${md#md}" > "$FAKE_STATE/uuid/$md"
read -r uuid < "$FAKE_STATE/uuid/$md"
: > "$R/dev/$md"
[ ! -e "$R/sys/block/$md" ] || rm -rf "$R/sys/block/$md"
# The kernel gives every new array its bad-sector remapping switch, off (written below).
printf 'major_version=%s\nminor_version=%s\nlevel=%s\nraid_disks=%s\nsize=%s\nbytes=%s\nstatus=0\nsync=0 0 0\n' \
  "${meta%%.*}" "${meta#*.}" "$mdlevel" "$n" "$kib" $((kib * 1024 * (n > 1 ? n - 1 : 1))) > "$R/simmd/$md"
# Every member's folder in one program start (member then finds them made).
set --; for m in $list; do [ "$m" = missing ] || set -- "$@" "$R/sys/block/$md/md/dev-${m##*/}"; done
mkdir -p "$R/sys/block/$md/md" "$@"; echo 0 > "$R/sys/block/$md/md/auto_remap"
slot=0
for m in $list; do
  if [ "$m" != missing ]; then
    if [ "$slot" -lt "$n" ]; then member "$md" "${m##*/}" in_sync "$slot"; role="Active device $slot"
    else member "$md" "${m##*/}" spare none; role="spare"; fi
    printf '%s:\n          Magic : a92b4efc\n        Version : %s\n     Array UUID : %s\n           Name : velm:%s\n     Raid Level : raid%s\n   Raid Devices : %s\n    Device Role : %s\n         Events : 1\n' \
      "$m" "$meta" "$uuid" "${md#md}" "$level" "$n" "$role" > "$FAKE_STATE/examine/${m##*/}"
  fi
  slot=$((slot + 1))
done
# A test that writes an array_state beside the fake's state sees every new array in it.
[ -f "$FAKE_STATE/array_state" ] && { cp "$FAKE_STATE/array_state" "$R/sys/block/$md/md/"; }
# ... and array_settings lines added to every new array's settings (a resync, say).
[ -f "$FAKE_STATE/array_settings" ] && show "$FAKE_STATE/array_settings" >> "$R/simmd/$md"
case "$level" in linear) echo linear ;; *) echo "raid$level" ;; esac > "$R/sys/block/$md/md/level"
recount "$md"
)SH";

// free_slot looks at the slot files alone, so a slot counts as held whatever state its member is
// in, and a spare's "none" matches no number. With raid_disks=2 and only slot 0 held, the new
// member gets slot 1 in sync; with both held it becomes a spare. The helpers share _v, so each
// setting is copied out before the next is read. The closing exit 0 keeps the call successful for
// an array without a UUID file, where the test before the printf fails.
const char kAdd[] = R"SH(md="${1##*/}"; m="${3##*/}"; need "$md"
setting "$md" raid_disks; free_slot "$md" "$_v"
if [ -n "$slot" ]; then member "$md" "$m" in_sync "$slot"; else member "$md" "$m" spare none; fi
recount "$md"
# The member carries the array's super block, as with the real tool (arrays this fake made).
role=spare; [ -n "$slot" ] && role="Active device $slot"
[ -f "$FAKE_STATE/uuid/$md" ] && { uuid=; read -r uuid < "$FAKE_STATE/uuid/$md"; setting "$md" major_version; major="$_v"
  setting "$md" minor_version; minor="$_v"; setting "$md" level; lvl="$_v"; setting "$md" raid_disks; true; } && printf '%s:\n          Magic : a92b4efc\n        Version : %s.%s\n     Array UUID : %s\n           Name : velm:%s\n     Raid Level : raid%s\n   Raid Devices : %s\n    Device Role : %s\n         Events : 1\n' \
  "$3" "$major" "$minor" "$uuid" "${md#md}" "$lvl" "$_v" "$role" > "$FAKE_STATE/examine/$m"
exit 0
)SH";

// Spares move up in the order of their names until no slot below the new count is free. Growing
// from 2 to 3 with one spare puts it in slot 2, in sync at once. The prefixes given to reline must
// match the spacing of the lines kCreate and kAdd write, or the examine texts keep their old
// values. The quoted '*' reaches members as a pattern that fits any state.
const char kGrow[] = R"SH(md="${2##*/}"; need "$md"
echo "raid_disks=$4" >> "$R/simmd/$md"
for m in $(members "$md" spare); do
  free_slot "$md" "$4"; [ -n "$slot" ] || break
  member "$md" "$m" in_sync "$slot"
  [ -f "$FAKE_STATE/examine/$m" ] && reline "$FAKE_STATE/examine/$m" "    Device Role : " "    Device Role : Active device $slot"
done
for m in $(members "$md" '*'); do
  [ -f "$FAKE_STATE/examine/$m" ] && reline "$FAKE_STATE/examine/$m" "   Raid Devices : " "   Raid Devices : $4"
done
recount "$md"
)SH";

// The new slot is the old count: with raid_disks=2 the member gets slot 2 and the count becomes 3.
const char kGrowAdd[] = R"SH(md="${2##*/}"; m="${4##*/}"; need "$md"
setting "$md" raid_disks; n=$((_v + 1))
member "$md" "$m" in_sync $((n - 1))
echo "raid_disks=$n" >> "$R/simmd/$md"
recount "$md"
)SH";

// Texts are found by the last part of the member's path, so the folder it is given under makes no
// difference.
const char kExamine[] = R"SH(f="$FAKE_STATE/examine/${2##*/}"
[ -f "$f" ] || { echo "mdadm: No md superblock detected on $2." >&2; exit 1; }
show "$f"
)SH";

// A stopped array is gone: device file, settings and sysfs members (examine texts stay, as
// member super blocks do until they are zeroed). The fake keeps them aside, so that an
// assembly brings the array back as it was.
const char kStop[] = R"SH(md="${2##*/}"; need "$md"
[ ! -e "$FAKE_STATE/stopped/$md" ] || rm -rf "$FAKE_STATE/stopped/$md"; mkdir -p "$FAKE_STATE/stopped/$md"
mv "$R/simmd/$md" "$FAKE_STATE/stopped/$md/settings"
[ -d "$R/sys/block/$md" ] && mv "$R/sys/block/$md" "$FAKE_STATE/stopped/$md/sys"
rm -rf "$R/dev/$md" "$R/simmd/$md.reads" "$R/sys/block/$md"
)SH";

// Undoes kStop from the array's name alone; the member arguments are not looked at. kStop has
// removed the sysfs folder, which matters because mv would otherwise put the saved one inside it.
// The copy is deleted afterwards, so assembling again without another stop exits 1.
const char kAssemble[] = R"SH(md="${1##*/}"; s="$FAKE_STATE/stopped/$md"
[ -f "$s/settings" ] || { echo "mdadm: /dev/$md not identified in config file" >&2; exit 1; }
mv "$s/settings" "$R/simmd/$md"
[ -d "$s/sys" ] && { mkdir -p "$R/sys/block"; mv "$s/sys" "$R/sys/block/$md"; }
rm -rf "$s"; : > "$R/dev/$md"
)SH";

}  // namespace

// The first word tells most rules apart, and the two --grow rules differ in their option. Adding
// and assembling differ only in the case of -a and -A.
std::vector<FakeRule> MdadmStateRules()
{
    const std::string c = kCommon;
    return {
        {"-C /dev/md*", "", 0, c + kCreate},
        {"--grow /dev/md* -n *", "", 0, c + kGrow},
        {"--grow /dev/md* -a *", "", 0, c + kGrowAdd},
        {"/dev/md* -a *", "", 0, c + kAdd},
        {"-E *", "", 0, c + kExamine},
        {"-S /dev/md*", "", 0, c + kStop},
        {"/dev/md* -A *", "", 0, c + kAssemble},
    };
}

void InstallMdadmState(const FakePrograms &fakes)
{
    // At this path FAKE_STATE is the folder /.fake/_sbin_mdadm, where tests leave next_uuid,
    // array_state and array_settings.
    fakes.Install("/sbin/mdadm", MdadmStateRules());
}

}  // namespace velmtest
