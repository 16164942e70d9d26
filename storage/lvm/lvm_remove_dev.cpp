#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

// The device-mapper entries of the group: names beginning "vg<N>-" (vg2- but not vg20-).
std::vector<std::string> MapperEntries(const std::string &prefix)
{
    std::vector<std::string> names;
    std::string dir = vlib::rooted("/dev/mapper");
    DIR *d = opendir(dir.c_str());
    if (!d) {
        VLOG_ERR("Failed to opendir %s, errno=%m", "/dev/mapper");
        return names;
    }
    while (struct dirent *ent = readdir(d))
        if (strncmp(ent->d_name, prefix.c_str(), prefix.size()) == 0)
            names.push_back(ent->d_name);
    closedir(d);
    return names;
}

void RemoveDev(const char *szVGPath)
{
    LVM_PATH_INFO info;
    if (VELMLvmPathParse(szVGPath, &info) != 0) {
        VLOG_ERR("Failed to parse '%s'", szVGPath);
        return;
    }
    for (const std::string &name : MapperEntries(std::string(info.szVGName) + "-")) {
        velm::LvmRun("/sbin/dmsetup", {"remove", name});
        unlink(vlib::rooted("/dev/mapper/" + name).c_str());
    }
    if (velm::RemoveTree(vlib::HostPath(szVGPath)) != 0)
        VLOG_ERR("Failed to rm -rf '%s'", szVGPath);
}

}  // namespace

void VELMLvmRemoveDev(const char *szVGPath)
{
    // Nothing is removed for a path that is not exactly a group's folder.
    if (!szVGPath || !velm::LvmIsGroupPath(szVGPath))
        return;
    try {
        RemoveDev(szVGPath);
    } catch (const std::bad_alloc &) {
    }
}
