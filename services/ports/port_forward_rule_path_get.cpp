/*
 * Gives the path of the rule file that the port-forward check reads.
 */
#include "velm/portconflict.h"

const char *VELMPortForwardRulePathGet(void)
{
    return VELM_PORTFWD_RULE_FILE;
}
