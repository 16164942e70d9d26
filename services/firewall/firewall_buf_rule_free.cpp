/*
 * Frees a rule list, each rule's port buffer before the rule itself.
 */
#include <stdlib.h>

#include "velm/firewall.h"

void VELMFirewallBufRuleFree(VELM_FW_RULES *pRules)
{
    while (pRules) {
        VELM_FW_RULES *pNext = pRules->pNext;
        free(pRules->szPorts);
        free(pRules);
        pRules = pNext;
    }
}
