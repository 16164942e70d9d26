/*
 * Looks up a symbol in a shared library, through the caller's handle or, when that is null, by
 * opening the path. A newly opened handle is stored for the caller only after the look-up
 * succeeds. Later calls can then reuse it, and the caller has to close it.
 */
#include <dlfcn.h>

#include <new>
#include <string>

#include "velm/ssd.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

void *Open(const char *szLibPath)
{
    try {
        std::string host = vlib::HostPath(szLibPath);
        // The library stays mapped after its last close: it may keep threads or state of
        // its own that outlive one operation.
        void *h = dlopen(host.c_str(), RTLD_LAZY | RTLD_NODELETE);
        if (!h) {
            VLOG_ERR("Failed to dlopen [%s], errno=%m.", szLibPath);
            VLIB_ERR(VLIB_ERR_OPEN);
        }
        return h;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
}

}  // namespace

void *VELMSpaceDlSymGet(void **pHandle, const char *szLibPath, const char *szSymbol)
{
    if (!pHandle || !szSymbol || (!*pHandle && !szLibPath)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    void *h = *pHandle;
    bool opened = false;
    if (!h) {
        if (!(h = Open(szLibPath)))
            return nullptr;
        opened = true;
    }
    // Clears any earlier error: a symbol's value may itself be null, so only dlerror tells a
    // failed look-up.
    dlerror();
    void *fp = dlsym(h, szSymbol);
    if (const char *szErr = dlerror()) {
        VLOG_ERR("Failed to dlsym, errno=%s.", szErr);
        VLIB_ERR(0x8000);
        // A handle passed in by the caller stays open.
        if (opened)
            dlclose(h);
        return nullptr;
    }
    *pHandle = h;
    return fp;
}
