// The data partitions the disks of a request get: partition 3 or the whole disk of an
// array, or the tiers of logical partitions of a hybrid space, new or growing.
#include <stdlib.h>

#include "space_prep_int.hpp"
#include "velm/partition.h"
#include "velm/space_prep.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

struct SizeArray {
    SPACE_DISK_SIZE *p = nullptr;
    int count = 0;
    ~SizeArray() { free(p); }
};

struct Rows {
    SPACE_LAYOUT_PARTITION *p = nullptr;
    int count = 0;
    ~Rows() { free(p); }
};

int LayoutVersion(const SPACE_DISK_INIT_REQ *pReq, int *pVersion)
{
    PVLIB_SZLIST disks = pReq->pDisks;
    int rc = pReq->useDiskLayout ? VELMPartitionLayoutGetByDisk(&disks, pVersion) : VELMPartitionVersionGet(pVersion);
    if (rc != 0) {
        VLOG_ERR("Failed to get layout partition, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    return 0;
}

int Push(SPACE_PARTITION **ppPlan, int partNo, uint64_t size, const char *szDisk)
{
    SPACE_PARTITION *pPart = velm::SpacePartitionNew(partNo, size);
    if (!pPart)
        return -1;
    VELMSpacePartitionListPush(ppPlan, pPart);
    if (szDisk && VLIBCSzListPush(&pPart->pDisks, szDisk) < 0) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    return 0;
}

// Partition 3 (type 1) or the whole disk (type 3): one per disk for RAID 0 and linear
// arrays, else one over all disks of the smallest room.
int PlanSingle(const SPACE_DISK_INIT_REQ *pReq, int type, int version, SPACE_PARTITION **ppPlan)
{
    if (!pReq->pRaidLevel) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    SizeArray sizes;
    if ((sizes.count = VELMSpaceDiskSizeEnum(pReq->pDisks, version, &sizes.p)) < 0) {
        VLOG_ERR("Failed to enum disk size");
        return -1;
    }
    int partNo = type == SPACE_DATA_PART_WHOLE ? SPACE_PART_WHOLE_DISK : 3;
    if (*pReq->pRaidLevel == RAID_LEVEL_0 || *pReq->pRaidLevel == RAID_LEVEL_LINEAR) {
        for (int i = 0; i < sizes.count; ++i)
            if (Push(ppPlan, partNo, sizes.p[i].ullUnalloc, sizes.p[i].szPath) != 0)
                return -1;
    } else {
        uint64_t size = SpaceDiskSmallestUnallocGet(type, sizes.p, sizes.count);
        if (!size) {
            VLOG_ERR("failed to get smallest size of disks");
            return -1;
        }
        if (Push(ppPlan, partNo, size, nullptr) != 0)
            return -1;
        for (int i = 0; i < sizes.count; ++i)
            if (VLIBCSzListPush(&(*ppPlan)->pDisks, sizes.p[i].szPath) < 0) {
                VLIB_ERR(VLIB_ERR_NO_MEMORY);
                return -1;
            }
    }
    if (!*ppPlan) {
        VLOG_ERR("null partlist");
        return -1;
    }
    return 0;
}

int PlanNewHybrid(const SPACE_DISK_INIT_REQ *pReq, int version, SPACE_PARTITION **ppPlan)
{
    SizeArray sizes;
    if ((sizes.count = VELMSpaceDiskSizeEnum(pReq->pDisks, version, &sizes.p)) < 0) {
        VLOG_ERR("Failed to enum disk size: %d", sizes.count);
        return -1;
    }
    SPACE_LOGICAL_PLAN_REQ tiers = {5, pReq->redundancy, 0, sizes.count, nullptr, sizes.p, ppPlan, version};
    if (SpaceDiskLogicalPartitionPlan(&tiers) != 0) {
        VLOG_ERR("Failed to decide logical partition from free space, disk count=%d", sizes.count);
        return -1;
    }
    return 0;
}

// The existing partitions of the space on every new disk large enough to hold each. Only
// a disk that holds the last of them keeps the room behind it for new tiers: logical
// partitions follow each other, so a disk without partition n cannot take n + 1.
int PlanExistingRows(const Rows &rows, SizeArray &news, SPACE_PARTITION **ppPlan)
{
    for (int i = 0; i < news.count; ++i)
        VLOG_ERR("disk path: %s, disk size: %llu", news.p[i].szPath, (unsigned long long)news.p[i].ullSize);
    for (int r = 0; r < rows.count; ++r) {
        const SPACE_LAYOUT_PARTITION &row = rows.p[r];
        SPACE_PARTITION *pPart = velm::SpacePartitionNew(row.partNo, row.ullSize);
        if (!pPart) {
            VLOG_ERR("failed to allocate for partition list");
            return -1;
        }
        for (int i = 0; i < news.count; ++i) {
            SPACE_DISK_SIZE &d = news.p[i];
            if (d.ullUsable < 1 || d.ullUsable - 1 < row.ullEnd) {
                d.ullUnalloc = 0;
                continue;
            }
            if (VLIBCSzListPush(&pPart->pDisks, d.szPath) < 0) {
                VLOG_ERR("failed to allocate for partition list");
                VELMSpacePartitionListFree(pPart);
                return -1;
            }
            d.ullUnalloc = d.ullUsable - row.ullEnd - 1;
        }
        if (pPart->pDisks->nItem == 0)
            VELMSpacePartitionListFree(pPart);
        else
            VELMSpacePartitionListPush(ppPlan, pPart);
    }
    return 0;
}

// The space's own disks with the room behind its last partition.
int SpaceDiskRooms(const SPACE_INFO *pSpace, uint64_t lastEnd, int version, SizeArray &olds)
{
    PVLIB_SZLIST disks = VLIBCSzListAlloc(128);
    if (!disks) {
        VLOG_ERR("Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    int rc = -1;
    if (VELMSpaceDiskEnum(pSpace, &disks) < 0)
        VLOG_ERR("Failed to enum disk of space '%s'", pSpace->szPath);
    else if ((olds.count = VELMSpaceDiskSizeEnum(disks, version, &olds.p)) < 0)
        VLOG_ERR("Failed to enum disk size");
    else
        rc = 0;
    VLIBCSzListFree(disks);
    for (int i = 0; rc == 0 && i < olds.count; ++i) {
        SPACE_DISK_SIZE &d = olds.p[i];
        d.ullUnalloc = d.ullUsable > lastEnd + 1 ? d.ullUsable - lastEnd - 1 : 0;
        VLOG_ERR("disk path: %s, unalloc sectors: %llu", d.szPath, (unsigned long long)d.ullUnalloc);
    }
    return rc;
}

int PlanExpansion(const SPACE_DISK_INIT_REQ *pReq, int version, SPACE_PARTITION **ppPlan)
{
    const SPACE_INFO *pSpace = pReq->pSpace;
    Rows rows;
    if ((rows.count = VELMSpaceDiskDataPartitionLayoutGet(pSpace, &rows.p)) <= 0) {
        VLOG_ERR("Failed to get partition layout of '%s'", pSpace->szPath);
        return -1;
    }
    for (int r = 0; r < rows.count; ++r)
        VLOG(LOG_DEBUG, "PartNo: %d, PartSize: %llu", rows.p[r].partNo, (unsigned long long)rows.p[r].ullSize);
    SizeArray news;
    if ((news.count = VELMSpaceDiskSizeEnum(pReq->pDisks, version, &news.p)) < 0) {
        VLOG_ERR("Failed to enum disk size");
        return -1;
    }
    if (PlanExistingRows(rows, news, ppPlan) != 0)
        return -1;
    const SPACE_LAYOUT_PARTITION &last = rows.p[rows.count - 1];
    SizeArray olds;
    if (SpaceDiskRooms(pSpace, last.ullEnd, version, olds) != 0)
        return -1;
    if (pSpace->devType == SPACE_DEV_VG_PART5) {
        VLOG_ERR("startPartNo: %d", last.partNo + 1);
        SPACE_LOGICAL_PLAN_REQ tiers = {last.partNo + 1, pSpace->raidRedundancy, olds.count, news.count,
                                        olds.p, news.p, ppPlan, version};
        if (SpaceDiskLogicalPartitionPlan(&tiers) != 0) {
            VLOG_ERR("Failed to decide logical partition from unallocated space, disk count=%d",
                     olds.count + news.count);
            return -1;
        }
    }
    for (const SPACE_PARTITION *p = *ppPlan; p; p = p->pNext) {
        VLOG_ERR("part no: %d, PartSize: %llu", p->partNo, (unsigned long long)p->ullSize);
        for (int i = 0; i < p->pDisks->nItem; ++i)
            VLOG_ERR("disk: %s", VLIBCSzListGet(p->pDisks, i));
    }
    return 0;
}

}  // namespace

int VELMSpaceDiskDataPartitionPlan(const SPACE_DISK_INIT_REQ *pReq, SPACE_PARTITION **ppPlan, int *pType)
{
    if (!pReq || !pReq->pDisks || pReq->pDisks->nItem < 1 || !ppPlan || !pType) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int type = 0;
    if (VELMSpaceDiskDataPartitionTypeGet(pReq->devType, pReq->pRaid, &type) != 0) {
        VLOG_ERR("Failed to get disk data partition type");
        return -1;
    }
    int version = 0;
    if (LayoutVersion(pReq, &version) != 0)
        return -1;
    SPACE_PARTITION *pPlan = nullptr;
    int rc;
    if (type != SPACE_DATA_PART_LOGICAL)
        rc = PlanSingle(pReq, type, version, &pPlan);
    else if (!pReq->pSpace)
        rc = PlanNewHybrid(pReq, version, &pPlan);
    else
        rc = PlanExpansion(pReq, version, &pPlan);
    if (rc != 0) {
        VLOG_ERR("failed to decide partition layout: %d", type);
        VELMSpacePartitionListFree(pPlan);
        return -1;
    }
    *ppPlan = pPlan;
    *pType = type;
    return 0;
}
