/*
 * Puts a record at the head of the list, so the newest comes first. The node takes ownership only
 * on success; after -1 the caller still owns pPV.
 */
#include <stdlib.h>

#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMLvmPVSBListPush(LVM_PV_SB_LIST **ppList, LVM_PV_SB *pPV)
{
    if (!ppList || !pPV) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    LVM_PV_SB_LIST *pNode = (LVM_PV_SB_LIST *)calloc(1, sizeof(*pNode));
    if (!pNode) {
        VLOG_ERR("Failed to calloc, errno=%m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    pNode->pPV = pPV;
    pNode->pNext = *ppList;
    *ppList = pNode;
    return 0;
}
