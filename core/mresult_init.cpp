#include "vlib/log.h"
#include "vlib/mresult.h"

VLIB_MRESULT *VLIBCMResultInit(VLIB_MRESULT *pMResult, int n, int code)
{
    VLIB_CHECK_ARG(((void *)0) != pMResult, nullptr);
    VLIB_CHECK_ARG(0 <= n, nullptr);
    int cbNeed = 4 * n + 16;
    if (pMResult->cbAlloc < cbNeed) {
        pMResult = VLIBCMResultExpand(pMResult, cbNeed);
        if (!pMResult)
            return nullptr;
    }
    pMResult->pluginError = 0;
    pMResult->nItems = n;
    for (int i = 0; i < n; i++)
        pMResult->coreError[i] = code;
    return pMResult;
}
