/*
 * Copies a volume list in order, all or nothing; null means an empty source or a failed
 * allocation.
 */
#include <stdlib.h>

#include "velm/lvm.h"

LVM_LV_INFO *VELMLvmLVInfoListDup(const LVM_LV_INFO *pList)
{
    LVM_LV_INFO *pCopy = nullptr;
    LVM_LV_INFO **ppTail = &pCopy;
    for (const LVM_LV_INFO *p = pList; p; p = p->pNext) {
        LVM_LV_INFO *pNew = VELMLvmLVInfoAlloc();
        if (!pNew) {
            VELMLvmLVInfoListFree(pCopy);
            return nullptr;
        }
        *pNew = *p;
        // The struct copy brought the source's link, which freeing a partial copy would follow.
        pNew->pNext = nullptr;
        *ppTail = pNew;
        ppTail = &pNew->pNext;
    }
    return pCopy;
}
