#include <errno.h>

#include "share_int.hpp"
#include "vlib/log.h"

int VELMShareDBEnumInternal(PVELMSHAREDB pDb, PVLIB_SZLIST *ppList, VELMSHAREDB_FILTER *pFilter,
                            void *pArg, int mask)
{
    if (!pDb || !pDb->pDb || !ppList || !*ppList || !pFilter || !pFilter->match ||
        !pFilter->init != !pFilter->fini) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (pFilter->init && pFilter->init(pFilter, pArg) != 0)
        return -1;
    VLIBCBdbCursorSetType(pDb->pDb, VLIB_BDB_CURSOR_FIRST);
    PVELMSHARE pShare = nullptr;
    int count = 0;
    for (;;) {
        if (VELMShareDBCursorGet(pDb, &pShare) != 0) {
            /* A record that cannot be read fails the listing: a caller acting on the shares
             * it lists (locking the mounted ones, say) must not take one for absent. */
            if (VLIBCErrGet() != VLIB_ERR_BDB_END)
                count = -1;
            break;
        }
        if (pFilter->match(pFilter, pShare, mask) != 0)
            continue;
        if (VLIBCSzListPush(ppList, pShare->szName) < 0) {
            VLOG(LOG_WARNING, "VLIBCSzListPush error. errno=%d/%m", errno);
            count = -1;
            break;
        }
        count++;
    }
    VELMShareFree(pShare);
    if (pFilter->fini)
        pFilter->fini(pFilter);
    return count;
}
