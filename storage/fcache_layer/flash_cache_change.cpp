#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "velm/space.h"
#include "velm/ssd.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

/* Replaces a text of a library record with a copy (the records are plain heap blocks). */
bool Replace(char *&szField, const char *szValue)
{
    char *copy = strdup(szValue);
    if (!copy) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    free(szField);
    szField = copy;
    return true;
}

/* The SSD space's super block follows the volume's new RAID UUID; failures are only logged. */
void SsdBlockFollow(const SPACE_INFO *pSpace, const char *szNewRaidUUID)
{
    SSD_CACHE_QUERY query = {nullptr, const_cast<char *>(pSpace->szPath), nullptr};
    SPACE_INFO *ssd = nullptr;
    if (VELMSpaceSSDCacheInfoGet(&query, &ssd) < 0 || !ssd) {
        VLOG_ERR("failed to get SSD Space by space path [%s]", pSpace->szPath);
        VELMSpaceInfoListFree(ssd);
        return;
    }
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    if (!block) {
        VLOG_ERR("failed to alloc SSD velmblock for space path [%s]", pSpace->szPath);
    } else if (VELMSpaceBlockGet(ssd, block) != 1) {
        // Without a block read there is nothing to change: an empty one written back would
        // wipe the SSD space's own.
        VLOG_ERR("failed to get SSD velmblock of SSD space path [%s]", ssd->szPath);
    } else {
        snprintf(block->szReference, sizeof(block->szReference), "%s", szNewRaidUUID);
        if (VELMSpaceBlockSet(ssd, block) < 0)
            VLOG_ERR("failed to set SSD velmblock of SSD space path [%s]", ssd->szPath);
    }
    VELMSpaceBlockFree(block);
    VELMSpaceInfoListFree(ssd);
}

/* Applies the change to the space's record; changed tells whether its RAID UUID moved. */
int Apply(const VSPACE_CHANGE_INPUT *pIn, FCACHE_CONF *pConf, bool &changed)
{
    if (pIn->flags & VSPACE_CHANGE_REFERENCE) {
        if (!pIn->szNewReference) {
            VLOG_ERR("bad parameters, please provide szNewReferencePath");
            return -1;
        }
        if (!Replace(pConf->szReference, pIn->szNewReference))
            return -1;
    }
    if (pIn->flags & VSPACE_CHANGE_RAID_UUID) {
        if (!pIn->szUuid || !pIn->szNewRaidUUID) {
            VLOG_ERR("bad parameters, please provide RAID UUID (old: %s, new: %s)", pIn->szUuid ? pIn->szUuid : "",
                     pIn->szNewRaidUUID ? pIn->szNewRaidUUID : "");
            return -1;
        }
        SsdBlockFollow(pIn->pSpace, pIn->szNewRaidUUID);
        if (!pConf->szRaidUUID || strcmp(pConf->szRaidUUID, pIn->szNewRaidUUID) != 0) {
            if (!Replace(pConf->szRaidUUID, pIn->szNewRaidUUID))
                return -1;
            changed = true;
        }
    }
    return velm::FlashCacheConfStore(pConf);
}

void OldConfRemove(velm::FlashCacheLib &lib, const char *szOldUuid)
{
    auto *del = FCACHE_GET(lib, FCACHE_CONFIG_DELETE_FN, FCACHE_SYM_CONFIG_DELETE);
    FCACHE_QUERY query = {FCACHE_QUERY_RAID_UUID, {0, 0}, const_cast<char *>(szOldUuid), nullptr};
    if (del && del(&query) < 0)
        VLOG_ERR("failed to remove cache config by space UUID [%s]", szOldUuid);
}

}  // namespace

/* The cache's configuration follows its volume: the record of the changed space (found by
 * its reference) takes the new reference or RAID UUID; the record kept under the old RAID
 * UUID goes. */
int FlashCache_Change(VSPACE_CHANGE_INPUT *pIn)
{
    if (!pIn || !pIn->pSpace || pIn->flags == 0)
        return velm::FlashCacheBadParams();
    if (!(pIn->flags & (VSPACE_CHANGE_REFERENCE | VSPACE_CHANGE_RAID_UUID)))
        return 0;
    velm::FlashCacheLib lib;
    auto *get = FCACHE_GET(lib, FCACHE_CONFIG_GET_FN, FCACHE_SYM_CONFIG_GET);
    FCACHE_CONF *list = nullptr;
    if (!get || get(nullptr, &list) < 0) {
        VLOG_ERR("Failed to get cache config");
        return -1;
    }
    VSPACE_CONF_QUERY query = {pIn->pSpace, list};
    void *found = nullptr;
    int rc = -1;
    bool changed = false;
    if (FlashCache_ConfSearch(&query, &found) != 1 || !found)
        VLOG_ERR("No cache config found for space [%s]", pIn->pSpace->szReference);
    else
        rc = Apply(pIn, static_cast<FCACHE_CONF *>(found), changed);
    if (rc == 0 && changed)
        OldConfRemove(lib, pIn->szUuid);
    FlashCache_ConfFree(list);
    return rc;
}
