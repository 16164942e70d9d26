// The move of a settings key of /etc/velminfo.conf to a new name.
#include "step_lock.hpp"
#include "step_key_rename.hpp"

#include "step_log.hpp"
#include "vlib/kvfile.h"

namespace steps {

int InfoKeyRename(const char *szOld, const char *szNew, const char *szSpace)
{
    steps::WritersLock lock(VLIB_LOCK_VELMINFO);
    if (!lock.Held())
        return -1;
    std::string conf = vlib::rooted(kInfoConf);
    char szValue[32] = {0};
    // A value that cannot be read whole stays under the old key, as an absent one would;
    // a settings file that cannot be read fails the move.
    int got = VLIBCFileGetKeyValue(conf.c_str(), szOld, szValue, sizeof(szValue), 0);
    if (got <= 0) {
        STEP_ERR("Failed to get %s in /etc/velminfo.conf.%s[0x%04X %s:%d]", szOld, szSpace,
                 STEP_ERR_ARGS);
        return ReadFailed(got) ? -1 : 0;
    }
    // The old key goes only once the new one holds its value.
    if (VLIBCFileSetKeyValue(conf.c_str(), szNew, szValue, kKvForm) < 0) {
        STEP_ERR("Failed to add %s in /etc/velminfo.conf.%s[0x%04X %s:%d]", szNew, szSpace,
                 STEP_ERR_ARGS);
        return -1;
    }
    if (VLIBCFileRemoveKey(conf.c_str(), szOld) < 0) {
        STEP_ERR("Failed to remove %s in /etc/velminfo.conf.%s[0x%04X %s:%d]", szOld, szSpace,
                 STEP_ERR_ARGS);
        return -1;
    }
    return 0;
}

}  // namespace steps
