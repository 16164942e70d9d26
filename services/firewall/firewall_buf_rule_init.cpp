/*
 * Allocates one zeroed firewall rule with its own port buffer, to be released with
 * VELMFirewallBufRuleFree.
 */
#include <stdlib.h>

#include "velm/firewall.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMFirewallBufRuleInit(VELM_FW_RULES **ppRule)
{
    // *ppRule must be null on entry, so a rule already held there is not overwritten and lost.
    if (!ppRule || *ppRule) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    auto *pRule = static_cast<VELM_FW_RULES *>(calloc(1, sizeof(VELM_FW_RULES)));
    if (!pRule) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Fail to allocate VELM_FW_RULES structure[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    // The buffer holds 1023 characters and a terminator. *ppRule is set only after both
    // allocations succeed, so a failure leaves it null.
    if (!(pRule->szPorts = static_cast<char *>(calloc(1, 1024)))) {
        free(pRule);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Failed to allocate memory.[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    *ppRule = pRule;
    return 0;
}
