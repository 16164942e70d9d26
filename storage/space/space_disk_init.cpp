#include "space_prep_int.hpp"
#include "velm/space_prep.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// A plan is refused before any disk is touched when its first element (the disks whose
// data partitions are cleaned) holds a disk that is not being prepared, or when it has
// logical partitions beyond the last number.
bool PlanAcceptable(const SPACE_DISK_INIT_REQ *pReq, const SPACE_PARTITION *pPlan, int type)
{
    if (!pPlan || !pPlan->pDisks) {
        VLOG_ERR("null partlist");
        return false;
    }
    for (int i = 0; i < pPlan->pDisks->nItem; ++i) {
        const char *szDisk = VLIBCSzListGet(pPlan->pDisks, i);
        if (VLIBCSzListFind(pReq->pDisks, szDisk) < 0) {
            VLOG_ERR("Disk %s of the plan is not being prepared", szDisk);
            return false;
        }
    }
    return type != SPACE_DATA_PART_LOGICAL || velm::SpacePlanLogicalFits(pPlan);
}

int Prepare(const SPACE_DISK_INIT_REQ *pReq, const SPACE_PARTITION *pPlan, int type)
{
    if (!PlanAcceptable(pReq, pPlan, type)) {
        VLOG_ERR("Failed to create partition: %d", type);
        return -1;
    }
    // Whatever the caller checked, a disk that serves a running array or a volume group is
    // not repartitioned.
    if (velm::SpaceDisksRefuseLive(pReq->pDisks) != 0)
        return -1;
    if (type != SPACE_DATA_PART_WHOLE && VELMSpaceDiskSysPartitionCreateJoin(pReq->pDisks) != 0) {
        VLOG_ERR("failed to init disks for system");
        return -1;
    }
    if (VELMSpaceDiskDataPartitionClean(pPlan) != 0 || VELMSpaceDiskDataPartitionCreate(type, pPlan) != 0) {
        VLOG_ERR("Failed to create partition: %d", type);
        return -1;
    }
    return 0;
}

int DumpPaths(const SPACE_PARTITION *pPlan, PVLIB_SZLIST *ppPaths)
{
    PVLIB_SZLIST paths = VLIBCSzListAlloc(128);
    if (!paths) {
        VLOG_ERR("Failed to allocate list, errno=%X", VLIBCErrGet());
        return -1;
    }
    if (VELMSpacePartitionDump2List(pPlan, &paths) != 0) {
        VLOG_ERR("Failed to dump partition element to list");
        VLIBCSzListFree(paths);
        return -1;
    }
    *ppPaths = paths;
    return 0;
}

}  // namespace

int VELMSpaceDiskInit(const SPACE_DISK_INIT_REQ *pReq, PVLIB_SZLIST *ppPaths, SPACE_PARTITION **ppPlan)
{
    if (!pReq || (!ppPaths && !ppPlan)) {
        VLOG_ERR("Bad parameters: no disk");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    SPACE_PARTITION *pPlan = nullptr;
    int type = 0;
    if (VELMSpaceDiskDataPartitionPlan(pReq, &pPlan, &type) != 0) {
        VLOG_ERR("Failed to decide data partition layout: %d", type);
        return -1;
    }
    if (Prepare(pReq, pPlan, type) != 0 || (ppPaths && DumpPaths(pPlan, ppPaths) != 0)) {
        VELMSpacePartitionListFree(pPlan);
        return -1;
    }
    if (ppPlan)
        *ppPlan = pPlan;
    else
        VELMSpacePartitionListFree(pPlan);
    return 0;
}
