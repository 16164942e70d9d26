/*
 * Wraps the flash-cache library for the layer's operations: each library call opens a
 * FlashCacheLib, looks up one function and turns a failure into a log line and an error code.
 */
#include <stdlib.h>
#include <string.h>

#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"

// Returns -1 so that a caller can report and leave in one return statement.
int velm::FlashCacheBadParams()
{
    VLOG_ERR("bad parameters");
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return -1;
}

int velm::FlashCacheMake(const FCACHE_CONF *pConf, const char *szCache, const char *szBacking, char *szOut)
{
    uint64_t kib = FlashCache_MaxSizeGet(szCache, pConf->szBackingDevice);
    // Zero means that no cache can be made, so the library is not opened.
    if (kib == 0) {
        VLOG_ERR("Failed to get max cache size");
        return -1;
    }
    velm::FlashCacheLib lib;
    auto *create = FCACHE_GET(lib, FCACHE_CREATE_FN, FCACHE_SYM_CREATE);
    if (!create)
        return -1;
    FCACHE_CREATE_PARAM param = {const_cast<char *>(szCache), const_cast<char *>(szBacking), {0, 0}, kib,
                                 pConf->mode, pConf->param1, pConf->param2, pConf->param3};
    // The library is told szOut holds VSPACE_DEV_MAX bytes, so the caller must provide that many.
    if (create(&param, szOut, VSPACE_DEV_MAX) < 0) {
        VLOG_ERR("failed to create flashcache on [%s] over [%s]", szCache, szBacking);
        VLIB_ERR(velm::kFlashCacheFailed);
        return -1;
    }
    return 0;
}

int velm::FlashCacheConfStore(FCACHE_CONF *pConf)
{
    velm::FlashCacheLib lib;
    auto *set = FCACHE_GET(lib, FCACHE_CONFIG_SET_FN, FCACHE_SYM_CONFIG_SET);
    if (!set)
        return -1;
    if (set(pConf) < 0) {
        VLOG_ERR("Fail to set cache config of [%s]", pConf->szBackingDevice ? pConf->szBackingDevice : "");
        VLIB_ERR(velm::kFlashCacheFailed);
        return -1;
    }
    return 0;
}

// The result points into pList and is valid only as long as that list; a null szUuid finds
// nothing.
SPACE_INFO *velm::FlashCacheSsdSpaceOf(SPACE_INFO *pList, const char *szUuid)
{
    for (SPACE_INFO *p = pList; p && szUuid; p = p->pNext) {
        char *uuid = VELMSpaceUuidGet(p);
        bool match = uuid && strcmp(uuid, szUuid) == 0;
        // The UUID text is a heap string for each entry, so it is freed before the match returns.
        free(uuid);
        if (match)
            return p;
    }
    return nullptr;
}
