/*
 * Writes a chain of port entries as texts into a string list, a single port as "80" and a range as
 * "8000-8010", and gives one protocol code for the whole chain. New items join the list in
 * *ppList, or a new list when that is null.
 */
#include <stdio.h>

#include "velm/firewall.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"

int FwServicePortsFromConf(const VELM_SERVICE_CONF_PORT *pPorts, int *pProtocol,
                           PVLIB_SZLIST *ppList)
{
    if (!pPorts || !pProtocol || !ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters, velmerr=[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    PVLIB_SZLIST pList = *ppList ? *ppList : VLIBCSzListAlloc(512);
    if (!pList) {
        VLOG_ERR("Failed to allocate for ports number, velmerr=[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    int protocol = 0;
    for (const VELM_SERVICE_CONF_PORT *p = pPorts; p; p = p->pNext) {
        // Two int values of up to 11 characters, the dash and the terminator need 24 bytes, so no
        // item is cut.
        char szItem[32];
        if (p->isRange == 0)
            snprintf(szItem, sizeof(szItem), "%d", p->begin);
        else if (p->isRange == 1)
            snprintf(szItem, sizeof(szItem), "%d-%d", p->begin, p->end);
        else
            szItem[0] = '\0';
        // An entry whose isRange is neither 0 nor 1 has an empty text and adds no item.
        if (szItem[0] && VLIBCSzListPush(&pList, szItem) < 0) {
            VLOG_ERR("Failed to allocate for ports number, velmerr=[0x%04X %s:%d]", VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            if (pList != *ppList)
                VLIBCSzListFree(pList);
            return -1;
        }
        // The last entry decides: a chain with protocols 1 and then 2 gives 2.
        protocol = p->protocol;
    }
    *ppList = pList;
    *pProtocol = FwProtocolMap(protocol);
    return 0;
}
