/*
 * Finds the space's configuration by its reference in a list the caller already holds. It returns
 * 1 with the match in *ppFound, 0 for no list or no match and -1 when the search function cannot
 * be had; *ppFound is written only with 1.
 */
#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "vlib/error.h"

/* The configuration of the space is the one of its reference. */
int FlashCache_ConfSearch(VSPACE_CONF_QUERY *pIn, void **ppFound)
{
    if (!pIn || !pIn->pSpace || !ppFound)
        return velm::FlashCacheBadParams();
    if (!pIn->pConfs)
        return 0;
    velm::FlashCacheLib lib;
    auto *search = FCACHE_GET(lib, FCACHE_CONF_SEARCH_FN, FCACHE_SYM_CONF_SEARCH);
    if (!search)
        return -1;
    FCACHE_QUERY query = {FCACHE_QUERY_REFERENCE, {0, 0}, nullptr, pIn->pSpace->szReference};
    FCACHE_CONF *found = nullptr;
    if (search(&query, static_cast<FCACHE_CONF *>(pIn->pConfs), &found) != 1)
        return 0;
    *ppFound = found;
    return 1;
}
