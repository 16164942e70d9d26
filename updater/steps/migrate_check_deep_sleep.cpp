// A model without deep sleep drops the deep-sleep settings an earlier model left.
#include "step_lock.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"

int MigrateCheckDeepSleep(void)
{
    steps::WritersLock lock(VLIB_LOCK_VELMINFO);
    if (!lock.Held())
        return -1;
    char szValue[8] = {0};
    // Only a key known to be absent counts: an unreadable one keeps the settings, and
    // defaults that cannot be read at all fail the step.
    int got = VLIBCFileGetKeyValue(vlib::rooted(steps::kInfoDefaults).c_str(),
                                   "sata_deep_sleep_en", szValue, sizeof(szValue), 0);
    if (steps::ReadFailed(got)) {
        STEP_ERR("Failed to read sata_deep_sleep_en from %s[0x%04X %s:%d]", steps::kInfoDefaults,
                 STEP_ERR_ARGS);
        return -1;
    }
    if (got != 0)
        return 0;
    std::string conf = vlib::rooted(steps::kInfoConf);
    int ret = 0;
    for (const char *szKey : {"sata_deep_sleep_en", "satadeepsleeptimer"}) {
        if (VLIBCFileRemoveKey(conf.c_str(), szKey) < 0) {
            STEP_ERR("Failed to remove %s from /etc/velminfo.conf[0x%04X %s:%d]", szKey,
                     STEP_ERR_ARGS);
            ret = -1;
        }
    }
    return ret;
}
