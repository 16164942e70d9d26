// The model's number of LAN ports comes from the factory defaults.
#include "step_lock.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"

int MigrateCheckInfoMaxLanPort(void)
{
    steps::WritersLock lock(VLIB_LOCK_VELMINFO);
    // The lock's constructor has already logged the refusal, so this return skips the summary line
    // at the end.
    if (!lock.Held())
        return -1;
    char szPorts[32] = {0};
    int ret = -1;
    // A result of 0, the key being absent, fails the step just as a negative one does; the current
    // file then keeps the maxlanport it has.
    if (VLIBCFileGetKeyValue(vlib::rooted(steps::kInfoDefaults).c_str(), "maxlanport", szPorts,
                             sizeof(szPorts), 0) <= 0) {
        STEP_ERR("[%s] failed to get maxlanport from /etc.defaults/velminfo.conf "
                 "errno=[0x%04X %s:%d]", __func__, STEP_ERR_ARGS);
    } else if (VLIBCFileSetKeyValue(vlib::rooted(steps::kInfoConf).c_str(), "maxlanport", szPorts,
                                    steps::kKvForm) < 0) {
        STEP_ERR("[%s] failed to set maxlanport(%s) into /etc/velminfo.conf errno=[0x%04X %s:%d]",
                 __func__, szPorts, STEP_ERR_ARGS);
    } else {
        ret = 0;
    }
    // Success and both failures above meet here, so each leaves its own error line and then this
    // summary.
    STEP_LOG(ret ? LOG_ERR : LOG_INFO, "[%s] %s !", __func__, ret ? "Failed" : "Success");
    return ret;
}
