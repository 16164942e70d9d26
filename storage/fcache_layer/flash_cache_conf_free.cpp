/*
 * Gives a configuration list back to the library's own free function; null is accepted and does
 * nothing.
 */
#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "vlib/error.h"

void FlashCache_ConfFree(void *pConfs)
{
    if (!pConfs)
        return;
    velm::FlashCacheLib lib;
    if (auto *confFree = FCACHE_GET(lib, FCACHE_CONFIG_FREE_FN, FCACHE_SYM_CONFIG_FREE))
        confFree(static_cast<FCACHE_CONF *>(pConfs));
}
