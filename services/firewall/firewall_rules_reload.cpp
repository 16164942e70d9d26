#include "velm/firewall.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc_run.hpp"

int VELMFirewallRulesReload(const char *szFolder, const int *pOption)
{
    if (!szFolder || !pOption) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *szOption = *pOption ? "1" : "0";
    int ret = vlib::RunRooted(VELM_FIREWALL_SCRIPT, "force-reload", szOption, szFolder);
    /* A script that ran and failed left the rules unloaded or half loaded: no success. */
    if (ret != 0) {
        if (ret > 0)
            VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("Failed to do command '" VELM_FIREWALL_SCRIPT " force-reload %s'. ret=%d",
                 szOption, ret);
        return -1;
    }
    return 0;
}
