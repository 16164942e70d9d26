/*
 * Writes into a test's sandbox the files through which a volume on an md array is seen: the
 * device, the array's description, its member entries, the space map and the mount table. The
 * files of the array are written anew by each call, while the map and the mount table grow, so
 * several volumes can be added in turn.
 */
#include "volume_view.hpp"

#include <string>

namespace velmtest {

namespace {

int MdLevel(const std::string &level)
{
    // An unknown level counts as 1 here, while the space map gets the text as given.
    return level == "raid5" ? 5 : level == "raid6" ? 6 : level == "raid0" ? 0 : 1;
}

}  // namespace

void VolumeViewAdd(const Sandbox &box, int vol, int md, const std::string &level, bool writable)
{
    const std::string m = "/dev/md" + std::to_string(md), v = "/volume" + std::to_string(vol);
    if (!box.Exists("/proc/devices"))
        box.Write("/proc/devices", "Character devices:\n  1 mem\n\nBlock devices:\n  9 md\n254 mdp\n");
    box.Write(m, "");
    box.Write("/simmd/md" + std::to_string(md), "major_version=1\nminor_version=2\nlevel=" +
                                                    std::to_string(MdLevel(level)) +
                                                    "\nsize=1048576\nbytes=2147483648\nraid_disks=1\n"
                                                    "active_disks=1\nspare_disks=0\nstatus=0\nsync=0 0 0\n");
    // The partition number follows the array's: md2 gets dev-sda5, so two arrays do not share a
    // member.
    const std::string member = "/sys/block/md" + std::to_string(md) + "/md/dev-sda" + std::to_string(md + 3);
    box.Write(member + "/state", "in_sync\n");
    box.Write(member + "/slot", "0\n");
    const std::string space = "<space path=\"" + m + "\" reference=\"" + v + "\" >\n<device>\n<raid path=\"" + m +
                              "\" uuid=\"u:" + std::to_string(md) + "\" level=\"" + level +
                              "\" version=\"1.2\">\n</raid>\n</device>\n<reference>\n<volume path=\"" + v +
                              "\" dev_path=\"" + m + "\">\n</volume>\n</reference>\n</space>\n";
    const std::string map = "/tmp/space/space_mapping.xml";
    std::string spaces = box.Exists(map) ? box.Read(map) : "";
    // A new space goes in before the closing tag; without that tag the map is begun afresh.
    size_t end = spaces.find("</spaces>");
    spaces = end == std::string::npos ? "<?xml version=\"1.0\"?>\n<spaces>\n" + space + "</spaces>\n"
                                      : spaces.substr(0, end) + space + "</spaces>\n";
    box.Write(map, spaces);
    if (!box.Exists(v))
        box.Mkdir(v);
    std::string mounts = box.Exists("/proc/mounts") ? box.Read("/proc/mounts") : "";
    box.Write("/proc/mounts", mounts + m + " " + v + " ext4 " + (writable ? "rw" : "ro") + ",relatime 0 0\n");
}

}  // namespace velmtest
