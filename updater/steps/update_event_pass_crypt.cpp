// The event-notification password moves from the clear into the older scrambled form.
#include <string.h>

#include "step_lock.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/base64.h"
#include "vlib/kvfile.h"

// Under the lock, reads the clear eventpass, scrambles it, encodes the bytes as Base64 and stores
// the text as eventpasscrypted before eventpass is removed. No clear password to read means
// nothing to do, while a failed read, conversion or write returns -1.
int UpdateEventPassCrypt(void)
{
    steps::WritersLock lock(VLIB_LOCK_VELMINFO);
    if (!lock.Held())
        return -1;
    char szPass[4095] = {0};
    char szScrambled[4095] = {0};
    std::string conf = vlib::rooted(steps::kInfoConf);
    int got = VLIBCFileGetKeyValue(conf.c_str(), "eventpass", szPass, sizeof(szPass), 0);
    if (got <= 0) {
        if (!steps::ReadFailed(got))
            return 0;
        STEP_ERR("Failed to read eventpass of %s[0x%04X %s:%d]", steps::kInfoConf, STEP_ERR_ARGS);
        return -1;
    }
    size_t cbPass = strlen(szPass);
    // Goes in as the room in the buffer and comes back as the number of scrambled bytes, which the
    // encoder needs since strlen would stop at a zero byte.
    size_t cbScrambled = sizeof(szScrambled);
    // Every scrambled byte is encoded, also one that happens to be zero.
    if (VELMBufCrypt(szPass, cbPass, szScrambled, &cbScrambled) != 0) {
        memset(szPass, 0, sizeof(szPass));
        STEP_ERR("VELMStrCrypt failed");
        return -1;
    }
    memset(szPass, 0, sizeof(szPass));
    // Four characters for each started group of three bytes, plus the terminator: 4095 bytes give
    // 1365 groups, so 5461.
    char szEncoded[(sizeof(szScrambled) + 2) / 3 * 4 + 1];
    if (VELMEncodingBase64Encode(szScrambled, cbScrambled, szEncoded, sizeof(szEncoded), 0) != 1) {
        STEP_ERR("VELMEncodingBase64EncodeStr failed");
        return -1;
    }
    if (VLIBCFileSetKeyValue(conf.c_str(), "eventpasscrypted", szEncoded, steps::kKvForm) < 0) {
        STEP_ERR("VLIBCFileSetKeyValue failed");
        return -1;
    }
    // Removed last: if an earlier call fails, the clear password is still there for another run.
    if (VLIBCFileRemoveKey(conf.c_str(), "eventpass") < 0) {
        STEP_ERR("VLIBCFileRemoveKey failed");
        return -1;
    }
    return 0;
}
