/*
 * Applies an action to a set of services under the service-manager lock, with plugin stages around
 * it when the caller passes an event. The event's change flags first widen the service mask, then
 * the table walk does the work. The lock is dropped before the POST stage, which learns the walk's
 * result. A plugin stage that fails is logged and does not change the value returned.
 */
#include <string.h>
#include <syslog.h>

#include "control_int.hpp"
#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/plugin.h"

namespace {

const unsigned int kLockSrvmgr = 0x1000000;

struct Widening {
    int flag;
    unsigned int mask;
};

/* Daemons that depend on each kind of network change. */
const Widening kWidenings[] = {
    {VLIB_NET_CHANGE_IP, 0x360015},
    {VLIB_NET_CHANGE_HOSTNAME, 0x220005},
    {VLIB_NET_CHANGE_MTU, 0x7c7fd7fd},
};

unsigned int Widened(unsigned int mask, int changeFlags)
{
    // Flags add up, since the loop does not stop at a match. Mask 0x2 with only the hostname flag
    // becomes 0x2 | 0x220005 = 0x220007.
    for (const Widening &w : kWidenings) {
        if (changeFlags & w.flag)
            mask |= w.mask;
    }
    return mask;
}

int PluginStage(int stage, VLIB_NET_SERVICE_EVENT *pEvent)
{
    VLIB_PLUGIN *pPlugin = &pEvent->plugin;
    // The POST stage comes here even after a failed init; then no argument is set and no action
    // runs.
    if (!pPlugin->initialised)
        return -1;
    int flags = pEvent->changeFlags;
    struct {
        const char *name;
        int value;
    } args[] = {
        {"SERVICE_IP_CHANGE", (flags & VLIB_NET_CHANGE_IP) ? 1 : 0},
        {"SERVICE_HOSTNAME_CHANGE", (flags & VLIB_NET_CHANGE_HOSTNAME) ? 1 : 0},
        {"SERVICE_MTU_CHANGE", (flags & VLIB_NET_CHANGE_MTU) ? 1 : 0},
        {"SERVICE_DAEMON_ACTION", pEvent->daemonAction},
        {"RESULT", stage == VLIB_PLUGIN_STAGE_PRE ? 0 : pEvent->result},
    };
    for (const auto &arg : args) {
        if (VLIBPluginSetArgInt(pPlugin, arg.name, arg.value) != 0)
            return -1;
    }
    return VLIBPluginAction(stage, pPlugin);
}

/* Steps 3 to 7 with the lock held at entry: the PRE stage runs under it, the POST stage
 * after its release. */
int ServiceLocked(unsigned int mask, int action, const VLIB_NET_SERVICE_EVENT *pCaller)
{
    // The plugin works on this local copy; of the caller's event only changeFlags is read, and
    // nothing is written back.
    VLIB_NET_SERVICE_EVENT event;
    memset(&event, 0, sizeof(event));
    int result = 0;
    if (pCaller) {
        if (VLIBPluginInit("service", "service", &event.plugin) != 0) {
            VLOG_ERR("Fail to do plugin init[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            result = -1;
        } else {
            event.changeFlags = pCaller->changeFlags;
            event.daemonAction = action;
            event.result = 0;
            if (PluginStage(VLIB_PLUGIN_STAGE_PRE, &event) != 0)
                VLOG_ERR("Fail to execute service plugin (PRE)");
            mask = Widened(mask, event.changeFlags);
        }
    }
    // A failed plugin init skips the walk, yet the steps below still run, so the lock is released
    // on this path too.
    if (result == 0)
        result = velm::Guarded(-1, [&] { return (int)velm::ServiceTableWalk(mask, action); });
    VLIBCFileUnlock(kLockSrvmgr);
    if (pCaller) {
        // The plugin calls below may set an error code of their own; the one left by the walk is
        // kept here and put back at the end.
        int savedCode = VLIBCErrGet();
        event.result = result;
        if (PluginStage(VLIB_PLUGIN_STAGE_POST, &event) != 0)
            VLOG_ERR("Fail to execute service plugin (POST)");
        if (VLIBPluginExit(&event.plugin) != 0)
            VLOG_ERR("Fail to do plugin exit[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
        VLIB_ERR(savedCode);
    }
    return result;
}

}  // namespace

int VLIBNetService(unsigned int mask, int action, VLIB_NET_SERVICE_EVENT *pEvent)
{
    // A zero mask is accepted when change flags are given, because widening then supplies the
    // services.
    if (mask == 0 && (!pEvent || pEvent->changeFlags == 0)) {
        VLIBCLog(LOG_ERR, "%s(%d):  bad parameter", __func__, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBCFileLock(kLockSrvmgr | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d): lock failed", __func__, __LINE__);
        return -1;
    }
    // From here ServiceLocked owns the lock and releases it; unlocking again here would be wrong.
    return ServiceLocked(mask, action, pEvent);
}
