/*
 * Makes the context that the PRE and POST actions share and SharePluginExit frees.
 */
#include <stdlib.h>

#include "shareset_int.hpp"
#include "vlib/log.h"

PVELMSHAREPLUGIN SharePluginInit(PVELMSHARE pOld, const VELMSHARE *pNew)
{
    auto *pCtx = static_cast<PVELMSHAREPLUGIN>(calloc(1, sizeof(VELMSHAREPLUGIN)));
    if (!pCtx) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    if (VLIBPluginInit("share", "share_set", &pCtx->plugin) != 0) {
        VLOG_ERR("Fail to do plugin init[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        VLIBPluginExit(&pCtx->plugin);
        free(pCtx);
        return nullptr;
    }
    // Only from here does the context own pOld; after a null return the caller still has to free
    // it. pNew is borrowed and must outlive the context.
    pCtx->pOld = pOld;
    pCtx->pNew = pNew;
    return pCtx;
}
