/*
 * Adds a record to a build list right behind its head, so inserting A, B and C gives A, C, B.
 */
#include "velm/space.h"

void VELMSpaceBuildInsert(SPACE_BUILD **ppList, SPACE_BUILD *pBuild)
{
    if (!ppList || !pBuild)
        return;
    if (!*ppList) {
        *ppList = pBuild;
        return;
    }
    pBuild->pNext = (*ppList)->pNext;
    (*ppList)->pNext = pBuild;
}
