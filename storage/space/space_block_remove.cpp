/*
 * Clears the velm-block on the disks of a space: the space is resolved to a disk list, which goes
 * to VELMSpaceDiskBlockRemove and is freed here.
 */
#include "block_int.hpp"
#include "velm/space.h"
#include "vlib/log.h"

int VELMSpaceBlockRemove(const SPACE_INFO *pSpace)
{
    if (!pSpace) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    PVLIB_SZLIST pDisks = velm::BlockSpaceDisks(pSpace);
    if (!pDisks)
        return -1;
    int rc = VELMSpaceDiskBlockRemove(pDisks);
    VLIBCSzListFree(pDisks);
    if (rc != 0) {
        VLOG_ERR("Failed to remove velm-block of space '%s'", pSpace->szPath);
        return -1;
    }
    return 0;
}
