#include <limits.h>
#include <stddef.h>
#include <stdlib.h>

#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/mresult.h"
#include "vlib/sysinfo.h"

VLIB_MRESULT *VLIBCMResultExpand(VLIB_MRESULT *pMResult, int cb)
{
    VLIB_CHECK_ARG(((void *)0) != pMResult, nullptr);
    VLIB_CHECK_ARG(0 <= cb, nullptr);
    if (cb > INT_MAX - 8) {
        free(pMResult);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    // A smaller block keeps its header and the codes that fit: the record never claims more
    // items than its block holds, or the next code set or read would leave it.
    const int cbHeader = (int)offsetof(VLIB_MRESULT, coreError);
    int cbNew = (cb & ~7) + 8;
    if (cbNew < cbHeader)
        cbNew = (cbHeader + 7) & ~7;
    VLIB_MRESULT *p = (VLIB_MRESULT *)VLIBCReallocOrFree(pMResult, (size_t)cbNew);
    if (!p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    p->cbAlloc = cbNew;
    const int room = (cbNew - cbHeader) / (int)sizeof(int);
    if (p->nItems > room)
        p->nItems = room;
    return p;
}
