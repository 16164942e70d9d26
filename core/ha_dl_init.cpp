/*
 * Loads the library on first use and counts references to it, 0 meaning one was taken. The handle
 * is kept only once HAEnvPathInit has succeeded.
 */
#include <dlfcn.h>

#include "kvfile_internal.hpp"
#include "ha_internal.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

void *gHADLHandle = nullptr;
int gHADLHandleRef = 0;

// Closes the handle directly, because no reference has been counted yet at this point.
static int FailInit()
{
    dlclose(gHADLHandle);
    gHADLHandle = nullptr;
    return -1;
}

static int VELMHADlInitBody(void)
{
    if (gHADLHandleRef < 0) {
        VLOG_ERR("gHADLHandleRef < 0.");
        gHADLHandleRef = 0;
    }
    if (gHADLHandle) {
        gHADLHandleRef++;
        return 0;
    }
    // -2 tells callers that the service is not running, which is no load failure and is not
    // logged.
    if (!VELMHAIsRunning())
        return -2;
    gHADLHandle = dlopen(vlib::rooted(VELM_HA_LIB_PATH).c_str(), RTLD_LAZY);
    if (!gHADLHandle) {
        VLOG_ERR("Failed to dlopen.\n");
        return -1;
    }
    // Clears any stale message, so that the dlerror after dlsym reports this look-up alone.
    dlerror();
    void *fp = dlsym(gHADLHandle, "HAEnvPathInit");
    const char *szErr = dlerror();
    if (szErr) {
        VLOG_ERR("Failed to dlsym: %s\n", szErr);
        return FailInit();
    }
    if (!fp) {
        VLOG_ERR("null function pointer.\n");
        return FailInit();
    }
    if (reinterpret_cast<int (*)(void)>(fp)() == -1) {
        VLOG_ERR("Failed to HAEnvPathInit.\n");
        return FailInit();
    }
    gHADLHandleRef++;
    return 0;
}

int VELMHADlInit(void)
{
    return vlib::NoThrow([&] { return VELMHADlInitBody(); });
}
