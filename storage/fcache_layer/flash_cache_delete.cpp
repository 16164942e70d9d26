#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

#define FCACHE_LOG_ERR(fmt, ...) \
    VLOG_ERR(fmt " [0x%04X %s:%d]", ##__VA_ARGS__, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet())

/* A cache kept on its SSD (mode 1) is told not to hurry its removal, unloaded, then its
 * SSD destroyed; any other cache is only unloaded. */
int RemoveCache(velm::FlashCacheLib &lib, const FCACHE_STAT *st, const char *szCache, const char *szUnder)
{
    bool kept = st->mode == FCACHE_MODE_LOAD;
    if (kept) {
        auto *sysctls = FCACHE_GET(lib, FCACHE_DO_SYSCTLS_FN, FCACHE_SYM_DO_SYSCTLS);
        if (!sysctls)
            return -1;
        if (sysctls(FCACHE_SYSCTL_FAST_REMOVE, 0, st->szSsdDevice, const_cast<char *>(szUnder)) < 0) {
            VLIB_ERR(velm::kFlashCacheFailed);
            FCACHE_LOG_ERR("failed to set fast_remove to 0 of cache [%s].", szCache);
            return -1;
        }
    }
    auto *unload = FCACHE_GET(lib, FCACHE_UNLOAD_FN, FCACHE_SYM_UNLOAD);
    if (!unload)
        return -1;
    if (unload(const_cast<char *>(szCache)) < 0) {
        VLIB_ERR(velm::kFlashCacheFailed);
        FCACHE_LOG_ERR("failed to unload cache [%s].", szCache);
        return -1;
    }
    if (!kept)
        return 0;
    auto *destroy = FCACHE_GET(lib, FCACHE_DESTROY_FN, FCACHE_SYM_DESTROY);
    if (!destroy)
        return -1;
    if (destroy(st->szSsdDevice) < 0) {
        VLIB_ERR(velm::kFlashCacheFailed);
        FCACHE_LOG_ERR("failed to destory cache [%s].", st->szSsdDevice ? st->szSsdDevice : "");
        return -1;
    }
    return 0;
}

int ConfRemove(velm::FlashCacheLib &lib, const SPACE_INFO *pSpace)
{
    auto *del = FCACHE_GET(lib, FCACHE_CONFIG_DELETE_FN, FCACHE_SYM_CONFIG_DELETE);
    if (!del)
        return -1;
    FCACHE_QUERY query = {FCACHE_QUERY_REFERENCE, {0, 0}, nullptr, const_cast<char *>(pSpace->szReference)};
    if (del(&query) < 0) {
        VLIB_ERR(velm::kFlashCacheFailed);
        VLOG_ERR("failed to remove cache config of %s", pSpace->szReference);
        return -1;
    }
    return 0;
}

}  // namespace

/* Stops at the first failing step; what was done before stays done. The SSD cache space
 * the cache stood on is left to the space delete. */
int FlashCache_Delete(VSPACE_OP_INPUT *pIn)
{
    if (!pIn || !pIn->szDevice || !pIn->pSpace || !pIn->pExtra)
        return velm::FlashCacheBadParams();
    const char *under = static_cast<const char *>(pIn->pExtra);
    velm::FlashCacheLib lib;
    auto *statGet = FCACHE_GET(lib, FCACHE_STAT_GET_FN, FCACHE_SYM_STAT_GET);
    if (!statGet)
        return -1;
    FCACHE_QUERY query = {FCACHE_QUERY_DEVICE, {0, 0}, const_cast<char *>(pIn->szDevice), nullptr};
    FCACHE_STAT *stats = nullptr;
    int found = statGet(&query, &stats);
    int rc = -1;
    if (found <= 0 || !stats) {
        if (found < 0)
            VLIB_ERR(velm::kFlashCacheFailed);
        FCACHE_LOG_ERR("failed to get statistic of flashcache [%s], ret=%d", pIn->szDevice, found);
    } else if (RemoveCache(lib, stats, pIn->szDevice, under) == 0) {
        rc = ConfRemove(lib, pIn->pSpace);
    }
    if (stats) {
        if (auto *statFree = FCACHE_GET(lib, FCACHE_STAT_FREE_FN, FCACHE_SYM_STAT_FREE))
            statFree(&stats);
    }
    return rc;
}
