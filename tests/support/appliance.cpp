/*
 * Builds a throwaway appliance in a sandbox folder: system files, a partition device, linked real
 * tools, shell-script fakes and a patch directory. The constructor does the laying out, and its
 * order counts: /proc/mounts must exist before AddMount reads it and writes it back with one line
 * more. Test and fakes talk through files alone: a fake appends its arguments to a .calls file and
 * takes its exit status from a .status file under /.fake, while the sandbox's /proc/mounts holds
 * the mount state. Sizes worked out for the patch go back into setup_, where Setup() shows them.
 */
#include "appliance.hpp"
#include "sfdisk_fake.hpp"
#include "sized_mount.hpp"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace velmtest {

namespace {

// Fake tools keep their calls and answers here, outside the appliance's own folders.
constexpr const char *kFakeDir = "/.fake";

// Closes the quotes, puts in an escaped quote and opens them again, so a'b becomes 'a'\''b'. Host
// paths go through here before they reach a shell, as they may hold spaces.
std::string Quote(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void Run(const std::string &cmd)
{
    if (system(cmd.c_str()) != 0)
        throw std::runtime_error("command failed: " + cmd);
}

std::string Bytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // Unsigned overflow wraps by definition, so a seed gives the same bytes on each run. The
        // value is shifted by 16 because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

long long KBOf(uintmax_t bytes)
{
    // Rounds up to whole KB: 1024 bytes give 1, 1025 give 2, and 0 stays 0.
    return static_cast<long long>((bytes + 1023) / 1024);
}

}  // namespace

std::string KeyValueText(const KeyValues &keys)
{
    std::string text;
    for (const auto &[k, v] : keys)
        text += k + "=\"" + v + "\"\n";
    return text;
}

KeyValues SystemVersionKeys(const SystemSetup &sys)
{
    KeyValues keys = {{"majorversion", std::to_string(sys.majorversion)},
                      {"minorversion", std::to_string(sys.minorversion)},
                      {"buildphase", std::to_string(sys.buildphase)},
                      {"buildnumber", std::to_string(sys.buildnumber)}};
    if (sys.smallfixnumber >= 0)
        keys["smallfixnumber"] = std::to_string(sys.smallfixnumber);
    return keys;
}

KeyValues PatchVersionKeys(const PatchDesc &p)
{
    return {{"unique", p.unique},
            {"majorversion", std::to_string(p.majorversion)},
            {"minorversion", std::to_string(p.minorversion)},
            {"buildphase", std::to_string(p.buildphase)},
            {"buildnumber", std::to_string(p.buildnumber)},
            {"extractsize", std::to_string(p.extractsize)},
            {"packageextractsize", std::to_string(p.packageextractsize)},
            {"indexdbextractsize", std::to_string(p.indexdbextractsize)}};
}

Appliance::Appliance(const ApplianceSetup &setup) : setup_(setup)
{
    for (const char *dir : {"/tmp", "/tmp/lock", "/var/log", "/etc", "/etc.defaults", "/proc",
                            "/dev", "/tmpRoot"})
        sb_.Mkdir(dir);
    sb_.Mkdir(kFakeDir);
    fs::create_symlink("/dev/null", Path("/dev/null"));
    if (!setup_.networkInstall)
        sb_.Mkdir("/initrd");

    WriteSystem("/", setup_.installed);
    sb_.Write("/proc/mounts", "rootfs / rootfs rw 0 0\n");
    sb_.Mkdir(setup_.volume);
    AddMount(setup_.volumeDevice, setup_.volume);

    // The system partition: a device file of its size, and what a mount of it shows.
    std::string dev = Path(SystemDevice());
    WriteHostFile(dev, "");
    // Extends the empty file without writing data: the default 530082 sectors make a device of
    // 271401984 bytes that takes next to no space where sparse files are supported.
    if (truncate(dev.c_str(), static_cast<off_t>(setup_.hda1Sectors * 512)) != 0)
        throw std::runtime_error("truncate " + dev);
    // The fake mount links the mount point to this folder; without it, mounting the system
    // partition ends in "wrong fs type".
    WriteSystem(DiskFolder(), setup_.installed);

    if (setup_.flash)
        BuildSimFlash(sb_.Root(), setup_.flashLayout);
    LinkTools();
    WriteFakes();
    WriteSfdiskListing();
    WritePatch();
}

Appliance::~Appliance()
{
    // Newest first, as a later mount may lie inside an earlier one. This runs before sb_ is
    // destroyed, and MNT_DETACH takes a mount off the tree even while it is busy.
    for (auto it = sizedMounts_.rbegin(); it != sizedMounts_.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
}

void Appliance::WriteSystem(const std::string &root, const SystemSetup &sys) const
{
    std::string base = root == "/" ? "" : root;
    sb_.Write(base + "/etc.defaults/VERSION", KeyValueText(SystemVersionKeys(sys)));
    std::string info = KeyValueText({{"unique", sys.unique},
                                     {"supportraid", setup_.supportRaid ? "yes" : "no"},
                                     {"maxdisks", "1"}});
    sb_.Write(base + "/etc.defaults/velminfo.conf", info);
    sb_.Write(base + "/etc/velminfo.conf", info);
}

std::string Appliance::DiskFolder() const
{
    // The last part of the device path names the folder: /dev/md0 gives /.fake/disks/md0. The fake
    // mount derives it in the same way, so the two must change together.
    return std::string(kFakeDir) + "/disks/" + fs::path(SystemDevice()).filename().string();
}

void Appliance::AddMount(const std::string &dev, const std::string &dir, const std::string &type,
                         const std::string &opts) const
{
    std::string mounts = sb_.Read("/proc/mounts");
    sb_.Write("/proc/mounts", mounts + dev + " " + dir + " " + type + " " + opts + " 0 0\n");
}

void Appliance::LinkTools() const
{
    // The fake umount calls rm, mv and mkdir from this list by their sandbox path, so they must
    // stay even if the updater no longer needs them.
    const std::pair<const char *, const char *> tools[] = {
        {"/bin/sh", "sh"},   {"/bin/dd", "dd"},   {"/bin/rm", "rm"},
        {"/bin/mkdir", "mkdir"}, {"/bin/mv", "mv"}, {"/bin/cp", "cp"},
        {"/bin/tar", "tar"}, {"/usr/bin/xz", "xz"}, {"/usr/bin/cksum", "cksum"},
    };
    for (auto [abs, name] : tools)
        sb_.LinkTool(abs, name);
    // Helpers of the fakes themselves.
    for (const char *name : {"ln", "rmdir"})
        sb_.LinkTool(std::string(kFakeDir) + "/bin/" + name, name);
}

// The fakes cut the sandbox root off host paths: with root /s, mounting /s/dev/sda1 on /s/tmpRoot
// links that directory to disks/sda1 and lists /dev/sda1 on /tmpRoot. The mount point must be an
// empty directory, since rmdir has to remove it before the link takes its place. umount turns such
// a link back into an empty directory; a plain folder, like the data volume, loses its line in
// /proc/mounts but keeps its files.
void Appliance::WriteFakes() const
{
    const std::string r = Quote(sb_.Root());
    // Every fake records its arguments and may be told to fail.
    auto head = [&](const std::string &name) {
        // The call is recorded before the status is looked at, so a call told to fail still shows
        // in Calls(). The exit comes ahead of the tool's own work: a failing mount leaves the
        // mount table as it was.
        return "R=" + r + "\nF=\"$R" + kFakeDir + "\"\nprintf '%s\\n' \"$*\" >> \"$F/" + name +
               ".calls\"\nif [ -f \"$F/" + name + ".status\" ]; then read s < \"$F/" + name +
               ".status\"; [ \"$s\" != 0 ] && exit \"$s\"; fi\n";
    };
    // mount DEV DIR: the device must exist and hold a file system (its disk folder);
    // the mount point then shows the disk folder and /proc/mounts lists the mount.
    sb_.Script("/bin/mount", head("mount") + R"SH(dev="$1"; dir="$2"
sysdev="${dev#"$R"}"; sysdir="${dir#"$R"}"
[ -e "$dev" ] || { echo "mount: special device $dev does not exist" >&2; exit 32; }
disk="$F/disks/${sysdev##*/}"
[ -d "$disk" ] || { echo "mount: wrong fs type" >&2; exit 32; }
while read -r d m rest; do
  [ "$m" = "$sysdir" ] && { echo "mount: $dir already mounted" >&2; exit 32; }
done < "$R/proc/mounts"
"$F/bin/rmdir" "$dir" 2>/dev/null || { echo "mount: $dir busy" >&2; exit 32; }
"$F/bin/ln" -s "$disk" "$dir" || exit 32
printf '%s %s ext4 rw,relatime 0 0\n' "$sysdev" "$sysdir" >> "$R/proc/mounts"
exit 0
)SH");
    // umount [-f] DIR
    sb_.Script("/bin/umount", head("umount") + R"SH(for a; do dir="$a"; done
sysdir="${dir#"$R"}"
found=0
while read -r d m rest; do
  if [ "$m" = "$sysdir" ]; then found=1; else printf '%s %s %s\n' "$d" "$m" "$rest"; fi
done < "$R/proc/mounts" > "$F/mounts.new"
[ "$found" = 1 ] || { "$R/bin/rm" -f "$F/mounts.new"; echo "umount: $dir: not mounted" >&2; exit 32; }
"$R/bin/mv" -f "$F/mounts.new" "$R/proc/mounts"
[ -L "$dir" ] && "$R/bin/rm" -f "$dir" && "$R/bin/mkdir" "$dir"
exit 0
)SH");
    // get_key_value FILE KEY: the value of the first line of the key, quotes removed.
    sb_.Script("/bin/get_key_value", head("get_key_value") + R"SH([ -r "$1" ] || exit 1
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    "$2="*) v="${line#*=}"; v="${v#\"}"; v="${v%\"}"; printf '%s\n' "$v"; exit 0 ;;
  esac
done < "$1"
exit 1
)SH");
    // sfdisk: the stateful fake of every test (the disk tables under /.fake/sfdisk).
    InstallSfdiskFake(sb_);
}

void Appliance::WriteSfdiskListing() const
{
    auto row = [](int n, unsigned long long start, unsigned long long sectors, const char *id,
                  const char *sys) {
        char line[160];
        // The end is inclusive: 530082 sectors from 63 end at 530144. For the empty row, 0 + 0 - 1
        // would wrap to the largest unsigned value, hence the test.
        unsigned long long end = sectors ? start + sectors - 1 : 0;
        snprintf(line, sizeof(line), "/dev/hda%d   %12llu %12llu %12llu  %s  %s\n", n, start, end,
                 sectors, id, sys);
        return std::string(line);
    };
    // Swap fills the gap before hda3: by default it starts at 63 + 530082 = 530145 and has 1333332
    // - 530145 = 803187 sectors. If hda3 starts no later than that, the size is 0 instead of a
    // wrapped number.
    unsigned long long swapStart = setup_.hda1Start + setup_.hda1Sectors;
    unsigned long long swapSectors =
        setup_.hda3Start > swapStart ? setup_.hda3Start - swapStart : 0;
    std::string text;
    text += row(1, setup_.hda1Start, setup_.hda1Sectors, "83", "Linux");
    text += row(2, swapStart, swapSectors, "82", "Linux swap / Solaris");
    text += row(3, setup_.hda3Start, setup_.hda3Sectors, "83", "Linux");
    text += row(4, 0, 0, " 0", "Empty");
    sb_.Write(std::string(kFakeDir) + "/sfdisk/hda", text);
}

void Appliance::WritePatch()
{
    const std::string dir = PatchDirAbs();
    sb_.Mkdir(dir);
    PatchDesc &patch = setup_.patch;
    if (patch.images) {
        sb_.Write(dir + "/zImage", Bytes(40000, 1));
        sb_.Write(dir + "/rd.bin", Bytes(70000, 2));
    }
    sb_.Write(dir + "/updater", "#!/bin/sh\nexit 0\n", 0755);
    if (patch.archives) {
        // The system archive: an xz-compressed tar with the tools of a group install.
        std::string stage = std::string(kFakeDir) + "/hda1";
        // Fixed seeds keep the staged files alike in each appliance, which the archive cached
        // below depends on.
        sb_.Write(stage + "/sbin/lvm", Bytes(3000, 3), 0755);
        sb_.Write(stage + "/usr/velm/bin/spacetool", Bytes(2000, 4), 0755);
        sb_.Write(stage + "/lib/modules/dm-mod.ko", Bytes(5000, 5));
        sb_.Write(stage + "/etc/rc", "#!/bin/sh\n", 0755);
        const std::string tar = std::string(kFakeDir) + "/hda1.tar";
        const std::string archive = dir + "/hda1.tgz";
        // Every appliance holds the same archive: it is made once per process and copied.
        static std::string tarBytes, archiveBytes;
        if (archiveBytes.empty()) {
            Run("tar -cf " + Quote(Path(tar)) + " -C " + Quote(Path(stage)) + " .");
            // The lightest preset: the tar is a few KiB, and the default preset's match
            // finder (94 MiB of tables) cost more than the rest of an appliance together.
            Run("xz -0 -c " + Quote(Path(tar)) + " > " + Quote(Path(archive)));
            tarBytes = sb_.Read(tar);
            archiveBytes = sb_.Read(archive);
        } else {
            sb_.Write(tar, tarBytes);
            sb_.Write(archive, archiveBytes);
        }
        // Counts the unpacked tar, not the compressed archive. A size of 0 or more was set by the
        // test and is kept, whether or not it fits the archive.
        if (patch.extractsize < 0)
            patch.extractsize = KBOf(tarBytes.size());
        sb_.Write(dir + "/packages/base.pkg", Bytes(6000, 6));
        sb_.Write(dir + "/packages/media.pkg", Bytes(9000, 7));
        if (patch.packageextractsize < 0)
            patch.packageextractsize = KBOf(15000);
        sb_.Write(dir + "/indexdb.tgz", Bytes(4000, 8));
        if (patch.indexdbextractsize < 0)
            patch.indexdbextractsize = KBOf(4000);
    }
    // With archives off, sizes still at -1 become 0 here, before VERSION is written, so that no
    // negative size gets into it.
    for (long long *kb : {&patch.extractsize, &patch.packageextractsize, &patch.indexdbextractsize})
        if (*kb < 0)
            *kb = 0;
    sb_.Write(dir + "/VERSION", KeyValueText(PatchVersionKeys(patch)));
}

void Appliance::SetPatchKey(const std::string &key, const char *value)
{
    // Parses the file instead of starting from setup_.patch, so that keys changed by earlier calls
    // survive. setup_ is not updated: Setup() still gives the old value afterwards.
    KeyValues keys;
    std::istringstream in(sb_.Read(PatchDirAbs() + "/VERSION"));
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string v = line.substr(eq + 1);
        // The length test keeps a lone quote, which is both front and back, from passing as a
        // pair. "3810" in quotes is kept as 3810, and KeyValueText puts the quotes back.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        keys[line.substr(0, eq)] = v;
    }
    if (value)
        keys[key] = value;
    else
        keys.erase(key);
    sb_.Write(PatchDirAbs() + "/VERSION", KeyValueText(keys));
}

std::vector<std::string> Appliance::Calls(const std::string &tool) const
{
    // A call without arguments leaves an empty line and still counts as one entry. Arguments are
    // joined by spaces, so a space inside one looks like a separator.
    std::vector<std::string> calls;
    std::istringstream in(sb_.Read(std::string(kFakeDir) + "/" + tool + ".calls"));
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    return calls;
}

void Appliance::FailTool(const std::string &tool, int status) const
{
    sb_.Write(std::string(kFakeDir) + "/" + tool + ".status", std::to_string(status) + "\n");
}

bool Appliance::MountSizedVolume(const std::string &abs, unsigned long kb)
{
    std::string path = Path(abs);
    sb_.Mkdir(abs);
    bool mounted = false;
    bool sized = MountSizedTmpfs(path, kb, &mounted);
    // Noted even when the result is false, because the destructor unmounts only the paths in this
    // list.
    if (mounted)
        sizedMounts_.push_back(path);
    return sized;
}

}  // namespace velmtest
