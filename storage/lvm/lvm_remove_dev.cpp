#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

// The device-mapper entries of the group: names beginning "vg<N>-" (vg2- but not vg20-).
// false when the folder is there but cannot be listed, or only part way: an entry of the
// group past the failure would stay.
bool MapperEntries(const std::string &prefix, std::vector<std::string> &names)
{
    std::string dir = vlib::rooted("/dev/mapper");
    DIR *d = opendir(dir.c_str());
    if (!d) {
        if (errno == ENOENT)
            return true;
        VLOG_ERR("Failed to opendir %s, errno=%m", "/dev/mapper");
        return false;
    }
    const dirent *ent;
    while ((errno = 0, ent = readdir(d)) != nullptr)
        if (strncmp(ent->d_name, prefix.c_str(), prefix.size()) == 0)
            names.push_back(ent->d_name);
    const int err = errno;
    closedir(d);
    if (err != 0) {
        errno = err;
        VLOG_ERR("Failed to list %s, errno=%m", "/dev/mapper");
        return false;
    }
    return true;
}

// A device-mapper device that dmsetup could not remove is still in use: its node stays.
bool RemoveDev(const char *szVGPath)
{
    LVM_PATH_INFO info;
    if (VELMLvmPathParse(szVGPath, &info) != 0) {
        VLOG_ERR("Failed to parse '%s'", szVGPath);
        return false;
    }
    std::vector<std::string> names;
    bool ok = MapperEntries(std::string(info.szVGName) + "-", names);
    for (const std::string &name : names) {
        if (velm::LvmRun("/sbin/dmsetup", {"remove", name}) != 0) {
            VLOG_ERR("Failed to dmsetup remove '%s'", name.c_str());
            ok = false;
            continue;
        }
        unlink(vlib::rooted("/dev/mapper/" + name).c_str());
    }
    if (velm::RemoveTree(vlib::HostPath(szVGPath)) != 0) {
        VLOG_ERR("Failed to rm -rf '%s'", szVGPath);
        ok = false;
    }
    return ok;
}

}  // namespace

bool velm::LvmRemoveDevices(const char *szVGPath)
{
    // Nothing is removed for a path that is not exactly a group's folder.
    if (!szVGPath || !velm::LvmIsGroupPath(szVGPath))
        return true;
    try {
        if (RemoveDev(szVGPath))
            return true;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    VLIB_ERR(VLIB_ERR_CHILD);
    return false;
}

void VELMLvmRemoveDev(const char *szVGPath)
{
    velm::LvmRemoveDevices(szVGPath);
}
