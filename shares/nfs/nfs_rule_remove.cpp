/*
 * Removes a folder's entries by setting a null list in their place.
 */
#include "velm/nfs.h"

int VELMNFSRuleRemove(const char *szTable, const char *szPath)
{
    return VELMNFSRuleSet(szTable, szPath, nullptr);
}
