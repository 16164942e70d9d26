/*
 * Finds the space that lies on the SSD behind a cache. A query naming a volume goes from its cache
 * layer's device to the flash-cache library's statistics, which give the SSD's path; otherwise the
 * query supplies that path directly. The path then filters the space enumeration, whose list goes
 * to the caller. Errors are returned as -1, including a failed allocation, so no bad_alloc leaves
 * the public function.
 */
#include <new>
#include <string>

#include "ssd_int.hpp"
#include "velm/ssd.h"
#include "velm/storage_err.h"
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

const char *Text(const char *sz)
{
    return sz ? sz : "";
}

/* The SSD device under the volume's cache, from the library's statistics of the cache
 * device that the layer status file names. 0 / -1. */
int SsdOfVolume(const SSD_CACHE_QUERY *pQuery, std::string &ssd)
{
    VSPACE_LAYER_QUERY layer = {pQuery->szReference, pQuery->szSpacePath};
    char dev[128] = "";
    if (VELMVSpaceLayerPathGet(VSPACE_TYPE_FCACHE, &layer, dev, sizeof(dev)) != 0) {
        VLOG_ERR("failed to get layer path of [%s] or [%s][0x%04X %s:%d]", Text(pQuery->szReference),
                 Text(pQuery->szSpacePath), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    velm::FlashCacheLib lib;
    auto *statGet = FCACHE_GET(lib, FCACHE_STAT_GET_FN, FCACHE_SYM_STAT_GET);
    if (!statGet)
        return -1;
    FCACHE_QUERY query = {FCACHE_QUERY_DEVICE, {0, 0}, dev, nullptr};
    FCACHE_STAT *stats = nullptr;
    int found = statGet(&query, &stats);
    // A negative count is a library failure, while no match or no record means not mounted. A
    // record that lacks its SSD device also counts as a library failure.
    int code = found < 0 ? velm::kFlashCacheFailed
               : found == 0 || !stats ? VELM_ERR_NOT_MOUNTED
               : !stats->szSsdDevice ? velm::kFlashCacheFailed
                                     : 0;
    if (code == 0) {
        try {
            // Copied because the record that owns the text is freed before returning.
            ssd = stats->szSsdDevice;
        } catch (const std::bad_alloc &) {
            code = VLIB_ERR_NO_MEMORY;
        }
    }
    if (code != 0) {
        VLIB_ERR(code);
        VLOG_ERR("failed to get status of flashcache [%s][0x%04X %s:%d]", dev, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
    }
    // Runs on the failure paths too, while lib still holds the library open for the free function.
    if (stats) {
        if (auto *statFree = FCACHE_GET(lib, FCACHE_STAT_FREE_FN, FCACHE_SYM_STAT_FREE))
            statFree(&stats);
    }
    return code == 0 ? 0 : -1;
}

int InfoGet(const SSD_CACHE_QUERY *pQuery, SPACE_INFO **ppSpace)
{
    std::string ssd;
    // A volume reference or space path takes precedence: szSsdPath is read only when both are
    // null.
    if (pQuery->szReference || pQuery->szSpacePath) {
        if (SsdOfVolume(pQuery, ssd) != 0)
            return -1;
    } else {
        ssd = pQuery->szSsdPath;
    }
    SPACE_FILTER filter = {};
    filter.szSpacePath = ssd.c_str();
    SPACE_INFO *list = nullptr;
    int found = VELMSpaceInfoEnum(&filter, &list);
    if (found <= 0 || !list) {
        VLOG_ERR("failed to get SSD space [%s] of flashcache, ret=%d", ssd.c_str(), found);
        // Only an empty result is given a code here; after a negative one the error record is left
        // as it stands.
        if (found >= 0)
            VLIB_ERR(VELM_ERR_NOT_MOUNTED);
        VELMSpaceInfoListFree(list);
        return -1;
    }
    *ppSpace = list;
    return 0;
}

}  // namespace

int VELMSpaceSSDCacheInfoGet(const SSD_CACHE_QUERY *pQuery, SPACE_INFO **ppSpace)
{
    if (!pQuery || !ppSpace || (!pQuery->szReference && !pQuery->szSpacePath && !pQuery->szSsdPath)) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return InfoGet(pQuery, ppSpace);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
