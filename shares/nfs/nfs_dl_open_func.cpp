/*
 * Loads the export entry library on first use and looks up three functions in it. The handle is
 * shared and stays open between calls until VELMNFSDlClose, which a failed lookup also runs;
 * function pointers handed out earlier must not be used after that.
 */
#include <dlfcn.h>

#include <new>
#include <string>

#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

void *gNFSDlHandle = nullptr;

/* The symbol, or null with the failure logged and the library closed. */
static void *Symbol(const char *szName)
{
    // Clears any older error, so that the dlerror after dlsym speaks of this lookup alone.
    dlerror();
    void *fp = dlsym(gNFSDlHandle, szName);
    const char *szErr = dlerror();
    if (!szErr && fp)
        return fp;
    VLOG_ERR("dlsym failed. error=(%s)\n", szErr ? szErr : "null symbol");
    VELMNFSDlClose();
    return nullptr;
}

int VELMNFSDlOpenFunc(PLAT_SETEXPORTENT_FN *pSet, PLAT_GETEXPORTENT_FN *pGet, PLAT_ENDEXPORTENT_FN *pEnd)
{
    if (!pSet || !pGet || !pEnd) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!gNFSDlHandle) {
        try {
            gNFSDlHandle = dlopen(vlib::rooted(PLAT_EXPORTENT_LIB).c_str(), RTLD_LAZY);
        } catch (const std::bad_alloc &) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        if (!gNFSDlHandle) {
            VLOG_ERR("dlopen failed. error = (%s)\n", dlerror());
            return -1;
        }
    }
    // Each lookup runs only if the one before it worked, because a failure has already closed the
    // library and cleared the handle.
    void *set = Symbol("setexportent");
    void *get = set ? Symbol("getexportent") : nullptr;
    void *end = get ? Symbol("endexportent") : nullptr;
    // The caller's pointers are written only once all three functions are found, so a failure
    // leaves them unchanged.
    if (!end)
        return -1;
    *pSet = reinterpret_cast<PLAT_SETEXPORTENT_FN>(set);
    *pGet = reinterpret_cast<PLAT_GETEXPORTENT_FN>(get);
    *pEnd = reinterpret_cast<PLAT_ENDEXPORTENT_FN>(end);
    return 0;
}
