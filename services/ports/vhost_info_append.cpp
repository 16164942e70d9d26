/*
 * Links one host to the end of a list, clearing its old next pointer first.
 */
#include "velm/portconflict.h"
#include "vlib/error.h"

int VELMVHostInfoAppend(VELM_VHOST_INFO **ppList, VELM_VHOST_INFO *pInfo)
{
    if (!ppList || !pInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    while (*ppList)
        ppList = &(*ppList)->pNext;
    pInfo->pNext = nullptr;
    *ppList = pInfo;
    return 0;
}
