#include <signal.h>
#include <syslog.h>

#include "control_int.hpp"
#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/log.h"
#include "vlib/proc.h"

namespace {

const char kDdnsScript[] = "S09DDNS.sh";
const char kHeartbeatPid[] = "/var/run/heartbeatd.pid";
const char kDdnsPid[] = "/var/run/ddnsd.pid";

/* The heartbeat daemon is told too, but only the DDNS daemon's signal decides. */
int Reload()
{
    if (!velm::SignalByPidFile(kHeartbeatPid, SIGHUP))
        VLOG_ERR("failed to [%s], ret=%d", "SIGHUP to heartbeatd", -1);
    return velm::SignalByPidFile(kDdnsPid, SIGHUP) ? 0 : -1;
}

int DaemonAction(int action)
{
    int ret;
    if (action == 2 || action == 3) {
        ret = velm::RunRcScript(kDdnsScript, "restart");
    } else if (action == 1 || action == 4) {
        /* A listing that fails is no daemon that does not run: the action fails. */
        const int running = VLIBCProcNameIsRunning("/usr/velm/sbin/ddnsd");
        if (running == 0)
            return 0;
        ret = running < 0 ? -1 : action == 1 ? velm::RunRcScript(kDdnsScript, "stop") : Reload();
    } else {
        return 1;
    }
    if (ret == 0)
        return 1;
    VLIBCLog(LOG_ERR, "%s(%d) : Failed to do action %d on DDNS daemon, return value=%d",
             VLIB_SRC_FILE, __LINE__, action, ret);
    return -1;
}

}  // namespace

int VELMServiceDDNSDaemonAction(int action)
{
    return velm::Guarded(-1, [&] { return DaemonAction(action); });
}
