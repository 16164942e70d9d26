/*
 * Frees the chain of plain rules before the list that points to it; null is allowed.
 */
#include "nfs_int.hpp"

void VELMNFSRuleListFree(VELMNFSRULELIST *pList)
{
    if (pList)
        velm::NfsChainFree(pList->pRule);
    free(pList);
}
