/*
 * Sets pluginError to 1, the value the success check looks for.
 */
#include "vlib/log.h"
#include "vlib/mresult.h"

int VLIBCMResultSetPluginError(VLIB_MRESULT *pMResult)
{
    VLIB_CHECK_ARG(((void *)0) != pMResult, -1);
    pMResult->pluginError = 1;
    return 0;
}
