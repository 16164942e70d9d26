/*
 * Yields 0 when pluginError is exactly 1, otherwise 1.
 */
#include "vlib/log.h"
#include "vlib/mresult.h"

int VLIBCMResultPluginSuccess(VLIB_MRESULT *pMResult)
{
    VLIB_CHECK_ARG(((void *)0) != pMResult, 0);
    return pMResult->pluginError == 1 ? 0 : 1;
}
