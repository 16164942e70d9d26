/*
 * Writes one block to the disks of a space. The disk list is made here and freed before the result
 * is checked, so a failed write does not leak it.
 */
#include "block_int.hpp"
#include "velm/space.h"
#include "vlib/log.h"

int VELMSpaceBlockSet(const SPACE_INFO *pSpace, const VELM_BLOCK *pBlock)
{
    if (!pSpace || !pBlock) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    PVLIB_SZLIST pDisks = velm::BlockSpaceDisks(pSpace);
    if (!pDisks)
        return -1;
    int rc = VELMSpaceDiskBlockSet(pDisks, pBlock);
    VLIBCSzListFree(pDisks);
    if (rc != 0) {
        VLOG_ERR("Failed to set disk block of space '%s'", pSpace->szPath);
        return -1;
    }
    return 0;
}
