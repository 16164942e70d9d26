#include <stdio.h>

#include "fcache_layer.hpp"
#include "vlib/log.h"

/* Without a configuration no cache is made: the layer then stands empty over the volume. */
int FlashCache_Create(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX])
{
    if (!pIn || !pIn->szDevice || !pIn->pSpace || !szOut)
        return velm::FlashCacheBadParams();
    auto *conf = static_cast<FCACHE_CONF *>(pIn->pExtra);
    if (!conf) {
        VLOG(LOG_DEBUG, "No configuration specified [%s]", "FlashCache_Create");
        return 0;
    }
    char dev[VSPACE_DEV_MAX] = "";
    if (!conf->szCacheDevice || velm::FlashCacheMake(conf, conf->szCacheDevice, pIn->szDevice, dev) < 0)
        return -1;
    if (velm::FlashCacheConfStore(conf) < 0)
        return -1;
    snprintf(szOut, VSPACE_DEV_MAX, "%s", dev);
    return 0;
}
