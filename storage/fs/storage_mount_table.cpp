/*
 * Steps through the mount table, which stays open for the object's lifetime. Next() gives false
 * both at the end and when the table never opened, so callers ask IsOpen() first.
 */
#include <mntent.h>
#include <string.h>

#include "storage_int.hpp"
#include "vlib/root.h"

velm::MountTable::MountTable()
{
    fp_ = setmntent(vlib::rooted("/proc/mounts").c_str(), "r");
}

velm::MountTable::~MountTable()
{
    if (fp_)
        endmntent(fp_);
}

bool velm::MountTable::Next(MountEntry &entry)
{
    if (!fp_)
        return false;
    struct mntent ent;
    char buf[4 * 4096];
    while (getmntent_r(fp_, &ent, buf, sizeof(buf))) {
        if (strcmp(ent.mnt_type, "aufs") == 0)
            continue;
        // The strings of ent point into buf, which ends with this call, hence the copies.
        entry.device = ent.mnt_fsname;
        entry.dir = SysPath(ent.mnt_dir);
        entry.type = ent.mnt_type;
        entry.opts = ent.mnt_opts;
        return true;
    }
    return false;
}
