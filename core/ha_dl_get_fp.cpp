/*
 * Takes a library reference and looks a symbol up. A return of 0 obliges the caller to close, even
 * when *ppFunc is null.
 */
#include <dlfcn.h>

#include "ha_internal.hpp"
#include "vlib/log.h"

int VELMHADlGetFP(const char *szSymbol, void **ppFunc)
{
    if (!szSymbol || !ppFunc) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int ret = VELMHADlInit();
    if (ret == -2)
        return -2;
    if (ret != 0) {
        VLOG_ERR("Failed to VELMHADlGetFP: %s.\n", szSymbol);
        return -1;
    }
    dlerror();
    *ppFunc = dlsym(gHADLHandle, szSymbol);
    return 0;
}
