/*
 * Appends a record by walking to the tail, so the list keeps the order of the pushes; a null
 * argument gives -1.
 */
#include "velm/space.h"
#include "vlib/error.h"

int VELMSpaceInfoPush(SPACE_INFO **ppList, SPACE_INFO *pSpace)
{
    if (!ppList || !pSpace) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!*ppList) {
        *ppList = pSpace;
        return 0;
    }
    SPACE_INFO *pTail = *ppList;
    while (pTail->pNext)
        pTail = pTail->pNext;
    pSpace->pNext = nullptr;
    pTail->pNext = pSpace;
    return 0;
}
