/*
 * Prepares a record for n codes, growing its block if needed and giving each code the same start
 * value. The block may move, and it is freed when the size is too large or growth fails, so the
 * caller must go on with the returned pointer only.
 */
#include <limits.h>
#include <stdlib.h>

#include "vlib/log.h"
#include "vlib/mresult.h"

VLIB_MRESULT *VLIBCMResultInit(VLIB_MRESULT *pMResult, int n, int code)
{
    VLIB_CHECK_ARG(((void *)0) != pMResult, nullptr);
    VLIB_CHECK_ARG(0 <= n, nullptr);
    /* A count whose block size does not fit an int can never be held. */
    long long cbNeed = 4LL * n + 16;
    if (cbNeed > INT_MAX - 8) {
        free(pMResult);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    if (pMResult->cbAlloc < cbNeed) {
        pMResult = VLIBCMResultExpand(pMResult, (int)cbNeed);
        if (!pMResult)
            return nullptr;
    }
    pMResult->pluginError = 0;
    pMResult->nItems = n;
    for (int i = 0; i < n; i++)
        pMResult->coreError[i] = code;
    return pMResult;
}
