/*
 * Walks to the null link at the end, so pLV may itself head a chain.
 */
#include "velm/lvm.h"

void VELMLvmLVInfoListAppend(LVM_LV_INFO **ppList, LVM_LV_INFO *pLV)
{
    if (!ppList || !pLV)
        return;
    LVM_LV_INFO **ppTail = ppList;
    while (*ppTail)
        ppTail = &(*ppTail)->pNext;
    *ppTail = pLV;
}
