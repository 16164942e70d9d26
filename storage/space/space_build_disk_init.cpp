/*
 * Prepares disks for a space and hands back the resulting path list. The space type picks the
 * routine: volume, iSCSI, pool and unused types share the general one, an SSD cache has its own,
 * and for other types nothing is done, which succeeds with a null list. The caller's pointer is
 * written only on success.
 */
#include "velm/space_prep.h"
#include "velm/ssd.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMSpaceBuildDiskInit(SPACE_INFO *pSpace, PVLIB_SZLIST pDisks, RAID_INFO *pRaid, PVLIB_SZLIST *ppPaths)
{
    if (!pSpace || !pDisks || !ppPaths) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PVLIB_SZLIST paths = nullptr;
    int rc = 0;
    switch (pSpace->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED: {
        // The redundancy of a hybrid space comes from the space record, so that a
        // hybrid space of several disks can be planned.
        int level = pRaid ? (int)pRaid->level : 0;
        // Without an array the level pointer is null instead of pointing at 0, so "no level" stays
        // distinct from level 0.
        SPACE_DISK_INIT_REQ req = {pSpace->raidRedundancy, pSpace->devType, pDisks, 0, nullptr, pRaid,
                                   pRaid ? &level : nullptr};
        rc = VELMSpaceDiskInit(&req, &paths, nullptr);
        break;
    }
    case SPACE_TYPE_SSD_CACHE:
        rc = VELMSpaceSSDCacheDiskInit(pDisks, &paths);
        break;
    default:
        break;
    }
    if (rc != 0) {
        VLOG_ERR("failed to init disks");
        // A routine that failed may already have made a list, which is still owned here.
        VLIBCSzListFree(paths);
        return -1;
    }
    *ppPaths = paths;
    return 0;
}
