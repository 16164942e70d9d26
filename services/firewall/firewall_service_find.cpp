/*
 * Finds a service by its exact, case-sensitive name; a null list is a parameter error, an unknown
 * name just gives null.
 */
#include <string.h>

#include "velm/firewall.h"
#include "vlib/error.h"
#include "vlib/log.h"

VELM_FW_SERVICE *VELMFirewallServiceFind(VELM_FW_SERVICE *pList, const char *szName)
{
    if (!pList || !szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters");
        return nullptr;
    }
    for (; pList; pList = pList->pNext) {
        if (strcmp(pList->szName, szName) == 0)
            return pList;
    }
    return nullptr;
}
