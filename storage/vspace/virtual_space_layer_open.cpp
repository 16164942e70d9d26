/*
 * Opens the status file under the exclusive lock, whatever the mode, for a later
 * VELMVSpaceLayerClose with both handles. *ppLock must be null on entry, since a failed lock
 * attempt leaves it unwritten and the unlock here would act on it.
 */
#include <string>

#include "velm/vspace.h"
#include "vlib/error.h"
#include "vspace_int.hpp"

FILE *VELMVSpaceLayerOpen(FILE **ppLock, const char *szMode)
{
    if (!ppLock || !szMode) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    if (VELMVSpaceLayerLock(VSPACE_LOCK_EXCLUSIVE, ppLock) < 0) {
        VELMVSpaceLayerUnlock(ppLock);
        return nullptr;
    }
    std::string file;
    FILE *fp = velm::VSpaceStatusPath(file) ? velm::VSpaceFileOpen(file, szMode) : nullptr;
    if (!fp) {
        VLIB_ERR(VLIB_ERR_OPEN);
        VELMVSpaceLayerUnlock(ppLock);
    }
    return fp;
}
