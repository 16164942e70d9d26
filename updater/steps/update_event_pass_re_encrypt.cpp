// The event-notification password moves from the older scrambled form to the current one.
#include <string.h>

#include "step_lock.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"

// Reads eventpasscrypted under the lock, has steps::PassOldToCurrent convert it and writes the
// result back under the same key. The lock spans both the read and the write, so that another
// holder cannot change the password in between.
int UpdateEventPassReEncrypt(void)
{
    steps::WritersLock lock(VLIB_LOCK_VELMINFO);
    if (!lock.Held())
        return -1;
    char szOld[4096] = {0};
    char szNew[4096] = {0};
    std::string conf = vlib::rooted(steps::kInfoConf);
    int got = VLIBCFileGetKeyValue(conf.c_str(), "eventpasscrypted", szOld, sizeof(szOld), 0);
    if (got <= 0) {
        if (!steps::ReadFailed(got))
            return 0;
        STEP_ERR("Failed to read eventpasscrypted of %s[0x%04X %s:%d]", steps::kInfoConf,
                 STEP_ERR_ARGS);
        return -1;
    }
    if (steps::PassOldToCurrent(szOld, szNew, sizeof(szNew)) < 0)
        return -1;
    // Old and new form share this key, so nothing is removed afterwards; a conversion that fails
    // returns before this and leaves the stored value untouched.
    if (VLIBCFileSetKeyValue(conf.c_str(), "eventpasscrypted", szNew, steps::kKvForm) < 0) {
        STEP_ERR("VLIBCFileSetKeyValue failed[0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    return 0;
}
