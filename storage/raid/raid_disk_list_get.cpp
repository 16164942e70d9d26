#include <errno.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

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
    if (!velm::RaidMemberNames(szPath, num, entries))
        return -1;
    // A member whose entries cannot be read is not left out while its folder is there: the
    // array would seem to lack it, and its disk to be free. Only one that went away since
    // the listing is passed over.
    RAID_DISK *list = nullptr;
    for (std::string &entry : entries) {
        entry = dir + "/" + entry;
        RAID_DISK *member = nullptr;
        if (VELMRaidDiskCreate(entry.c_str(), &member) != 0) {
            VLOG(LOG_DEBUG, "Failed to create disk info from %s ,errno=0X%X", entry.c_str(), VLIBCErrGet());
            struct stat st;
            if (lstat(entry.c_str(), &st) != 0 && errno == ENOENT)
                continue;
            VLOG_ERR("Failed to read member %s of %s [0x%04X]", entry.c_str(), szPath, VLIBCErrGet());
            VELMRaidDiskListFree(list);
            return -1;
        }
        VELMRaidDiskListPush(&list, member);
    }
    *ppList = list;
    return 0;
}
