/*
 * Collects the disks of a space in a list that the caller must free. A space without disks counts
 * as a failure, like a failed enumeration.
 */
#include "block_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

PVLIB_SZLIST velm::BlockSpaceDisks(const SPACE_INFO *pSpace)
{
    PVLIB_SZLIST pDisks = VLIBCSzListAlloc(128);
    if (!pDisks) {
        VLOG_ERR("Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        return nullptr;
    }
    if (VELMSpaceDiskEnum(pSpace, &pDisks) <= 0) {
        VLOG_ERR("Failed to enum disks of space '%s'", pSpace->szPath);
        VLIBCSzListFree(pDisks);
        return nullptr;
    }
    return pDisks;
}
