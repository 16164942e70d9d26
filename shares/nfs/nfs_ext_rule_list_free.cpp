/*
 * Frees the chain of extended rules before the list that points to it; null is allowed.
 */
#include "nfs_int.hpp"

void VELMNFSExtRuleListFree(VELMNFSRULELIST *pList)
{
    if (pList)
        velm::NfsChainFree(pList->pExtRule);
    free(pList);
}
