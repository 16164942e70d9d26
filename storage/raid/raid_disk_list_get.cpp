#include <dirent.h>
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// The "dev-*" entries of an array's md folder in name order; false when it cannot be
// listed for another reason than being absent.
bool MemberEntries(const std::string &dir, std::vector<std::string> &names)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return errno == ENOENT || errno == ENOTDIR;
    while (struct dirent *e = readdir(d))
        if (strncmp(e->d_name, "dev-", 4) == 0)
            names.push_back(dir + "/" + e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

int VELMRaidDiskListGet(const char *szPath, RAID_DISK **ppList)
{
    if (!ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int num;
    if (!velm::RaidPathArg(szPath, num))
        return -1;
    std::string dir = velm::RaidSysfsPath(num, "");
    dir.pop_back();
    std::vector<std::string> entries;
    if (!MemberEntries(dir, entries)) {
        VLOG(LOG_DEBUG, "failed to glob '%s/dev-*', errno=%m", dir.c_str());
        VLIB_ERR(VELM_ERR_MD_REQUEST);
        return -1;
    }
    RAID_DISK *list = nullptr;
    for (const std::string &entry : entries) {
        RAID_DISK *member = nullptr;
        if (VELMRaidDiskCreate(entry.c_str(), &member) != 0) {
            VLOG(LOG_DEBUG, "Failed to create disk info from %s ,errno=0X%X", entry.c_str(), VLIBCErrGet());
            continue;
        }
        VELMRaidDiskListPush(&list, member);
    }
    *ppList = list;
    return 0;
}
