/*
 * Links an action in right behind the list's head: inserting A, B, C into an empty list gives A,
 * C, B.
 */
#include "velm/space_ops.h"
#include "vlib/log.h"

void VELMSpaceRaidActionInsert(SPACE_RAID_ACTION **ppList, SPACE_RAID_ACTION *pAction)
{
    if (!ppList || !pAction) {
        VLOG_ERR("Bad parameters");
        return;
    }
    if (!*ppList) {
        *ppList = pAction;
        return;
    }
    pAction->pNext = (*ppList)->pNext;
    (*ppList)->pNext = pAction;
}
