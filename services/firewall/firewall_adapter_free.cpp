/*
 * Frees an adapter together with the rule list it owns; null is accepted.
 */
#include <stdlib.h>

#include "velm/firewall.h"

void VELMFirewallAdapterFree(VELM_FW_ADAPTER *pAdapter)
{
    if (!pAdapter)
        return;
    VELMFirewallBufRuleFree(pAdapter->pRules);
    free(pAdapter);
}
