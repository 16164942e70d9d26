/*
 * Fetches the library's whole configuration list; FlashCache_ConfFree releases it. Null when the
 * function lookup fails.
 */
#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

void *FlashCache_ConfGet(void)
{
    velm::FlashCacheLib lib;
    auto *get = FCACHE_GET(lib, FCACHE_CONFIG_GET_FN, FCACHE_SYM_CONFIG_GET);
    FCACHE_CONF *list = nullptr;
    if (get && get(nullptr, &list) < 0)
        VLOG_ERR("Failed to get cache config");
    return list;
}
