/*
 * Frees each record of a service list with its two port lists; null does nothing.
 */
#include <stdlib.h>

#include "velm/firewall.h"

void VELMFirewallServiceFree(VELM_FW_SERVICE *pList)
{
    while (pList) {
        // The link is read before the record that holds it is freed.
        VELM_FW_SERVICE *pNext = pList->pNext;
        VLIBCSzListFree(pList->pDstPorts);
        VLIBCSzListFree(pList->pSrcPorts);
        free(pList);
        pList = pNext;
    }
}
