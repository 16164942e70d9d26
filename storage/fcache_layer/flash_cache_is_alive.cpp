/*
 * Asks the library for statistics by the space's device path and takes a non-empty answer as a
 * live cache. *pAlive is written only on success, as 1; no cache returns -1 just like a failed
 * query, so callers must look at the return value first.
 */
#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

/* Alive while the library has statistics of a cache over the space. */
int FlashCache_IsAlive(VSPACE_OP_INPUT *pIn, int *pAlive)
{
    if (!pIn || !pIn->pSpace || !pAlive)
        return velm::FlashCacheBadParams();
    velm::FlashCacheLib lib;
    auto *statGet = FCACHE_GET(lib, FCACHE_STAT_GET_FN, FCACHE_SYM_STAT_GET);
    if (!statGet)
        return -1;
    FCACHE_QUERY query = {FCACHE_QUERY_DEVICE, {0, 0}, pIn->pSpace->szPath, nullptr};
    FCACHE_STAT *stats = nullptr;
    int found = statGet(&query, &stats);
    int rc = -1;
    if (found < 0)
        VLOG_ERR("failed to get statistic of flashcache %s", pIn->pSpace->szPath);
    else if (found == 0 || !stats)
        VLOG_ERR("no flashcache found for space [%s]", pIn->pSpace->szPath);
    else
        rc = 0;
    if (rc == 0)
        *pAlive = 1;
    // Tested apart from rc, so statistics handed out along with a zero or negative result are
    // freed too.
    if (stats) {
        if (auto *statFree = FCACHE_GET(lib, FCACHE_STAT_FREE_FN, FCACHE_SYM_STAT_FREE))
            statFree(&stats);
    }
    return rc;
}
