/*
 * Allocates a zeroed array of nItem records and marks each one valid. A negative count or a failed
 * allocation sets an error and gives nullptr.
 */
#include <stdlib.h>

#include "velm/net.h"
#include "vlib/error.h"
#include "vlib/log.h"

VLIB_NET_STAT *VLIBNetStatInit(int nItem)
{
    VLIB_CHECK_ARG(0 != nItem, nullptr);
    if (nItem < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    VLIB_NET_STAT *pStat = static_cast<VLIB_NET_STAT *>(calloc((size_t)nItem, sizeof(VLIB_NET_STAT)));
    if (!pStat) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    for (int i = 0; i < nItem; ++i)
        pStat[i].valid = 1;
    return pStat;
}
