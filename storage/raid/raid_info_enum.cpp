/*
 * Collects the records of the active arrays into one list and returns their number. Paths come
 * from VELMRaidPathEnum and each is read with VELMRaidInfoGet. Inactive arrays are passed over,
 * and the caller's pointer is set only on success.
 */
#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"

int VELMRaidInfoEnum(RAID_LIST **ppList)
{
    if (!ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PVLIB_SZLIST paths = VLIBCSzListAlloc(128);
    if (!paths) {
        VLOG(LOG_DEBUG, "Failed to allocate list, errno=0x%X.\n", VLIBCErrGet());
        return -1;
    }
    if (VELMRaidPathEnum(&paths) != 0) {
        VLOG(LOG_DEBUG, "failed to enum RAID Path");
        VLIBCSzListFree(paths);
        return -1;
    }
    RAID_LIST *list = nullptr;
    int count = 0;
    for (int i = 0; i < paths->nItem; ++i) {
        const char *path = VLIBCSzListGet(paths, i);
        RAID_INFO *info = nullptr;
        int rc = VELMRaidInfoGet(path, &info);
        if (rc == 0)
            continue;
        // An array may be stopped between the listing and this read, which is no reason to fail
        // the whole listing.
        if (rc < 0 && velm::RaidReadVanished(VLIBCErrGet())) {
            VLOG(LOG_DEBUG, "RAID not exist %s", path);
            continue;
        }
        if (rc < 0 || VELMRaidListPush(&list, info) != 0) {
            // A failed read leaves no record to free. After a failed push the record is not in the
            // list, so it needs freeing on its own.
            if (rc < 0)
                VLOG(LOG_DEBUG, "Failed to get RAID information %s, errno=0X%X", path, VLIBCErrGet());
            else
                VELMRaidInfoFree(info);
            VELMRaidListFree(list);
            VLIBCSzListFree(paths);
            VLOG(LOG_DEBUG, "failed to enum RAID info");
            return -1;
        }
        ++count;
    }
    // With no active array the list is null and the count 0, which is still a success.
    VLIBCSzListFree(paths);
    *ppList = list;
    return count;
}
