#include "velm/space_prep.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMSpaceDiskDataPartitionTypeGet(int devType, const RAID_INFO *pRaid, int *pType)
{
    if (!pType) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    switch (devType) {
    case SPACE_DEV_VG_PART5:
        *pType = SPACE_DATA_PART_LOGICAL;
        break;
    case SPACE_DEV_MD_ABOVE100:
        *pType = SPACE_DATA_PART_WHOLE;
        break;
    case SPACE_DEV_MD_MIXED:
        if (!pRaid) {
            VLOG_ERR("Failed to decide data partition layout type: errno=no RAID info");
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        *pType = pRaid->mdNum < 101 ? SPACE_DATA_PART_PRIMARY : SPACE_DATA_PART_WHOLE;
        break;
    default:
        *pType = SPACE_DATA_PART_PRIMARY;
        break;
    }
    return 0;
}
