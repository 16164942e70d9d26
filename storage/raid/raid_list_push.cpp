/*
 * Adds an array to a list whose head node holds the reference count; on failure the array stays
 * with the caller.
 */
#include <stdlib.h>

#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidListPush(RAID_LIST **ppList, RAID_INFO *pInfo)
{
    if (!ppList || !pInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    RAID_LIST *node = (RAID_LIST *)calloc(1, sizeof(RAID_LIST));
    if (!node) {
        VLOG(LOG_DEBUG, "Failed to allocate, errno=%m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    node->pInfo = pInfo;
    RAID_LIST *head = *ppList;
    if (!head) {
        node->refCount = 1;
        *ppList = node;
    } else {
        // Inserted behind the head, so the head pointer and its count stay valid: pushing A, B, C
        // gives A, C, B.
        node->pNext = head->pNext;
        head->pNext = node;
    }
    return 0;
}
