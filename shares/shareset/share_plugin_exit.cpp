/*
 * Ends the plugin run and frees the context with its old record; pNew stays the caller's.
 */
#include <stdlib.h>

#include "shareset_int.hpp"

int SharePluginExit(PVELMSHAREPLUGIN pCtx)
{
    if (!pCtx)
        return 0;
    int rc = VLIBPluginExit(&pCtx->plugin) == 0 ? 0 : -1;
    VELMShareFree(pCtx->pOld);
    free(pCtx);
    return rc;
}
