#include "space_prep_int.hpp"
#include "velm/partition.h"
#include "velm/space_prep.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace {

int CreatePrimary(const SPACE_PARTITION *pPlan)
{
    for (const SPACE_PARTITION *p = pPlan; p; p = p->pNext) {
        for (int i = 0; p->pDisks && i < p->pDisks->nItem; ++i) {
            const char *szDisk = VLIBCSzListGet(p->pDisks, i);
            char dev[64];
            VLOG_ERR("[Info] Create primary data partition on %s", szDisk);
            if (!velm::SpaceDevPath(szDisk, dev, sizeof(dev)) || VELMPartitionClean(dev, PARTITION_CLEAN_DATA) != 0 ||
                VELMPartitionCreate(dev, PARTITION_CREATE_DATA, nullptr) != 0) {
                VLOG_ERR("Failed to create single primary partition of %s", szDisk);
                return -1;
            }
        }
    }
    return 0;
}

int CreateLogical(const SPACE_PARTITION *pPlan)
{
    // A plan that runs past the last logical number is refused whole, before any disk is
    // touched: a space with only some of its tiers would be built short.
    if (!velm::SpacePlanLogicalFits(pPlan))
        return -1;
    int version = 0;
    if (VELMPartitionVersionGet(&version) != 0) {
        VLOG_ERR("Failed to get partition layout");
        return -1;
    }
    unsigned typeId = VLIBCConfSupportRaid() ? 0xFD : 0x83;
    if (VELMSpaceDiskDataPartitionClean(pPlan) != 0)
        return -1;
    for (const SPACE_PARTITION *p = pPlan; p; p = p->pNext) {
        for (int i = 0; p->pDisks && i < p->pDisks->nItem; ++i) {
            const char *szDisk = VLIBCSzListGet(p->pDisks, i);
            char dev[64];
            VLOG_ERR("[Info] Create multiple logical partition on %s, partNo: %d", szDisk, p->partNo);
            if (!velm::SpaceDevPath(szDisk, dev, sizeof(dev)) ||
                VELMPartitionLogicalCreate(dev, &version, p->partNo, p->ullSize, typeId) != 0) {
                VLOG_ERR("Failed to create multiple logical partition of %s, partNo: %d, size: %llu", szDisk,
                         p->partNo, (unsigned long long)p->ullSize);
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace

int VELMSpaceDiskDataPartitionCreate(int type, const SPACE_PARTITION *pPlan)
{
    if (!pPlan) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    switch (type) {
    case SPACE_DATA_PART_PRIMARY:
        return CreatePrimary(pPlan);
    case SPACE_DATA_PART_LOGICAL:
        return CreateLogical(pPlan);
    default:
        return 0;
    }
}
