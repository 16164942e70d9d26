/*
 * Works out whether PPPoE is up by comparing the pppoe_enable key with a listing of adsl-connect
 * processes, all under the settings lock. The result is 1 for enabled and running, 0 for not
 * running, and negative for an error. A mismatch is also acted on: a stray connection is stopped,
 * and with repairFlag a stale "yes" is reset.
 */
#include <strings.h>

#include <string>

#include "control_int.hpp"
#include "vlib/proc_run.hpp"
#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

/* The state with the settings lock held. */
int StateLocked(int repairFlag)
{
    std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
    char szValue[64] = "";
    int got = VLIBCFileGetKeyValue(conf.c_str(), "pppoe_enable", szValue, sizeof(szValue), 0);
    if (got <= 0)
        return got;
    /* A listing that fails says nothing of the connection: nothing is repaired or
     * stopped on it. */
    int pids[256];
    int found = VLIBCPs("adsl-connect", pids, 256);
    if (found < 0)
        return -1;
    if (strcasecmp(szValue, "yes") == 0) {
        if (found > 0)
            return 1;
        // Enabled but not running: the key is rewritten only on request, because only then does
        // the caller hold the exclusive lock.
        if (repairFlag &&
            VLIBCFileSetKeyValue(conf.c_str(), "pppoe_enable", "no", "%s=\"%s\"\n") != 1)
            return -1;
        return 0;
    }
    if (found > 0)
        vlib::RunRooted("/usr/sbin/adsl-stop");
    return 0;
}

}  // namespace

int VELMServicePPPoEIsRunning(int repairFlag)
{
    return velm::Guarded(-1, [&] {
        unsigned int mode = repairFlag ? VLIB_FILE_LOCK_EX : VLIB_FILE_LOCK_SH;
        velm::VelminfoLock lock(VLIB_LOCK_VELMINFO | mode | VLIB_FILE_LOCK_NB, 5);
        if (!lock.Held())
            return -1;
        int ret = StateLocked(repairFlag);
        if (!lock.Release())
            return -1;
        return ret;
    });
}
