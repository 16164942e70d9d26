/*
 * Gives back one reference to the shared library handle and unloads the library once the count is
 * zero, so a successful VELMHADlInit needs one matching close.
 */
#include <dlfcn.h>

#include "ha_internal.hpp"
#include "vlib/log.h"

void VELMHADlClose(void)
{
    if (gHADLHandleRef < 0) {
        VLOG_ERR("gHADLHandleRef < 0.");
        gHADLHandleRef = 0;
    } else if (gHADLHandleRef > 0) {
        gHADLHandleRef--;
    } else if (gHADLHandle) {
        VLOG_ERR("gHADLHandleRef == 0 but gHADLHandle exists.");
    }
    if (gHADLHandleRef == 0 && gHADLHandle) {
        dlclose(gHADLHandle);
        gHADLHandle = nullptr;
    }
}
