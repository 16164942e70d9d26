/*
 * Finds the first list member on the same disk as a given device, comparing names without "/dev/"
 * and the partition number. A search for "/dev/sda1" thus finds the member "/dev/sda3".
 */
#include <string.h>

#include <string>

#include "velm/disk.h"
#include "velm/raid.h"
#include "vlib/error.h"

namespace {

// The disk a device lies on, without "/dev/" so that bare names compare too.
bool DiskOf(const char *szDev, std::string &disk)
{
    if (strncmp(szDev, "/dev/", 5) == 0)
        szDev += 5;
    std::string buf(strlen(szDev) + 1, '\0');
    if (VELMDiskPartitionNumRemove(szDev, buf.data(), (int)buf.size()) != 0)
        return false;
    // Copying through c_str() drops the unused null bytes at the buffer's end, which would
    // otherwise make equal names differ.
    disk = buf.c_str();
    return true;
}

}  // namespace

int VELMRaidDiskListSearch(RAID_DISK *pList, const char *szDevPath, RAID_DISK **ppFound)
{
    if (!szDevPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string wanted, disk;
    if (!DiskOf(szDevPath, wanted))
        return -1;
    for (RAID_DISK *d = pList; d; d = d->pNext) {
        // A member whose name cannot be reduced to a disk is passed over and does not fail the
        // search.
        if (!DiskOf(d->szDevPath, disk) || disk != wanted)
            continue;
        if (ppFound)
            *ppFound = d;
        return 1;
    }
    return 0;
}
