/*
 * Answers 1 when the disks' container type is cross; a failed lookup is logged and answers 0.
 */
#include "velm/space.h"
#include "vlib/log.h"

int VELMSpaceIsCrossEBox(const VLIB_SZLIST *pList)
{
    SPACE_DISK_CONTAINER cnr = {0, 0, 0};
    if (VELMSpaceDiskListContainerType(pList, &cnr) != 0) {
        VLOG_ERR("Failed to get disk container type");
        return 0;
    }
    return cnr.type == SPACE_CONTAINER_CROSS ? 1 : 0;
}
