/*
 * Returns the record's own code array, not a copy, or null without items.
 */
#include "vlib/log.h"
#include "vlib/mresult.h"

int *VLIBCMResultCoreErrorsGet(VLIB_MRESULT *pMResult)
{
    VLIB_CHECK_ARG(((void *)0) != pMResult, nullptr);
    if (pMResult->nItems == 0)
        return nullptr;
    return pMResult->coreError;
}
