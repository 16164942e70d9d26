#include "space_prep_int.hpp"
#include "velm/partition.h"
#include "velm/space_prep.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMSpaceDiskDataPartitionClean(const SPACE_PARTITION *pPlan)
{
    if (!pPlan || !pPlan->pDisks) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    for (int i = 0; i < pPlan->pDisks->nItem; ++i) {
        const char *szDisk = VLIBCSzListGet(pPlan->pDisks, i);
        char dev[64];
        VLOG_ERR("[Info] Clean data partition on %s", szDisk);
        if (!velm::SpaceDevPath(szDisk, dev, sizeof(dev)) || VELMPartitionClean(dev, PARTITION_CLEAN_DATA) != 0) {
            VLOG_ERR("Failed to clean data partition of %s", szDisk);
            return -1;
        }
    }
    return 0;
}
