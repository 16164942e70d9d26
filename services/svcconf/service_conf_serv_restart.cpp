/*
 * Carries out the restarts asked for in a bit mask, in a fixed order: the firewall reload, the
 * router tool with --hup, then a reload of the relay daemon. The first of the two leading steps
 * that fails ends the call with -1, and what was already done stays done.
 */
#include "velm/firewall.h"
#include "velm/serviceconf.h"
#include "velm/servicectl.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc_run.hpp"

/* The relay daemon's bit of the service mask. */
static const unsigned int kRelayDaemonMask = 0x40000;

int VELMServiceConfServRestart(int restartFlags)
{
    // A mask in range with neither of the two bits tested below does nothing and returns 0.
    if (restartFlags < 1 || restartFlags > 31) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad Parameters![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    if ((restartFlags & VELM_SERVICE_RESTART_FIREWALL) && VELMFirewallReload() != 0)
        return -1;
    if (restartFlags & VELM_SERVICE_RESTART_ROUTER) {
        int status = vlib::RunRooted(VELM_SERVICE_ROUTER_TOOL, "--hup");
        if (status != 0) {
            // Only a positive status is given the child error; for a negative one the log prints
            // the code as it already stood.
            if (status > 0)
                VLIB_ERR(VLIB_ERR_CHILD);
            VLOG_ERR("%s failed![0x%04X %s:%d]", VELM_SERVICE_ROUTER_TOOL " --hup", VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            return -1;
        }
    }
    // The result of this reload does not change the return value.
    if (restartFlags & (VELM_SERVICE_RESTART_FIREWALL | VELM_SERVICE_RESTART_ROUTER))
        VLIBNetService(kRelayDaemonMask, VLIB_SERVICE_RELOAD, nullptr);
    return 0;
}
