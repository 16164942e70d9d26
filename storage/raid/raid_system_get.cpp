/*
 * Loads the information of both system arrays, /dev/md0 as root and /dev/md1 as swap, and succeeds
 * only if both are found.
 */
#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidSystemGet(RAID_SYSTEM_INFO *pSys)
{
    if (!pSys) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The failure path frees both slots, so neither may hold a stale pointer.
    pSys->pRoot = pSys->pSwap = nullptr;
    static const char *const kPaths[] = {"/dev/md0", "/dev/md1"};
    RAID_INFO **slots[] = {&pSys->pRoot, &pSys->pSwap};
    for (int i = 0; i < 2; ++i) {
        if (VELMRaidInfoGet(kPaths[i], slots[i]) != 1) {
            VLOG(LOG_DEBUG, "Failed to get information of %s, errno=0x%X.", kPaths[i], VLIBCErrGet());
            VELMRaidSystemFree(pSys);
            // Set after the cleanup, so that this is the code the caller finds.
            VLIB_ERR(VELM_ERR_MD_SYSTEM);
            return -1;
        }
    }
    return 0;
}
