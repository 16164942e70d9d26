/*
 * Lists the shares whose type fits the mask, under a read session that keeps the lock and the
 * database until the enumeration is done. The list must already exist.
 */
#include "share_int.hpp"

static int ShareEnumTypeFilter(VELMSHAREDB_FILTER *, const VELMSHARE *pShare, int mask)
{
    return VELMShareDBEnumTypeMatched(pShare, mask);
}

int VELMShareEnum(PVLIB_SZLIST *ppList, int mask)
{
    if (!ppList || !*ppList || mask < 1 || mask > VELM_SHARE_ENUM_ALL) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    velm::ShareReadSession session;
    if (!session.Open())
        return -1;
    VELMSHAREDB_FILTER filter = {nullptr, ShareEnumTypeFilter, nullptr};
    return VELMShareDBEnumInternal(session.Db(), ppList, &filter, nullptr, mask);
}
