/*
 * Duplicates a linked port list node by node in the same order, and hands the new chain over only
 * once it is complete.
 */
#include <stdlib.h>

#include "velm/serviceconf.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMServicePortListCopy(const VELM_SERVICE_CONF_PORT *pList, VELM_SERVICE_CONF_PORT **ppCopy)
{
    // A null pList is valid and gives an empty copy, a null *ppCopy.
    if (!ppCopy) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // ppTail is the link to fill next, pHead at first and then the last node's pNext, so the first
    // node needs no special case.
    VELM_SERVICE_CONF_PORT *pHead = nullptr, **ppTail = &pHead;
    for (; pList; pList = pList->pNext) {
        auto *pNode = static_cast<VELM_SERVICE_CONF_PORT *>(malloc(sizeof(VELM_SERVICE_CONF_PORT)));
        if (!pNode) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            VLOG_ERR("Failed to allocate VELM_SERVICE_CONF_PORT! [0x%04X %s:%d]", VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            VELMServiceConfPortFree(pHead);
            return -1;
        }
        *pNode = *pList;
        // The struct assignment also copied the source's link; clearing it keeps the clean-up
        // after a later failed allocation within the copy.
        pNode->pNext = nullptr;
        *ppTail = pNode;
        ppTail = &pNode->pNext;
    }
    *ppCopy = pHead;
    return 0;
}
