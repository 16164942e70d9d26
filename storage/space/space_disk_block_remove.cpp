#include "velm/space.h"
#include "vlib/log.h"

int VELMSpaceDiskBlockRemove(const VLIB_SZLIST *pPaths)
{
    if (!pPaths) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    // A cleared block: version 0, every field zero, written in version 4's layout.
    VELM_BLOCK *pBlock = VELMSpaceBlockAlloc();
    if (!pBlock) {
        VLOG_ERR("Failed to alloc velm block");
        return -1;
    }
    int rc = VELMSpaceDiskBlockSet(pPaths, pBlock);
    VELMSpaceBlockFree(pBlock);
    if (rc != 0) {
        VLOG_ERR("Failed to clean velm block");
        return -1;
    }
    return 0;
}
