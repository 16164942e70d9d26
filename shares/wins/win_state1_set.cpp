// The state file that tells the user interface how a join or leave went: each reporting
// function's last message, and the first error since the last "start".
#include <string.h>

#include "join_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

static bool StartOrSuccess(const char *szStored)
{
    size_t len = strlen(szStored);
    return strncmp(szStored, "start", len) == 0 || strncmp(szStored, "success", len) == 0;
}

int VELMWinState1Set(const char *szFunc, const char *szMessage)
{
    VLIB_CHECK_ARG(nullptr != szFunc, -1);
    VLIB_CHECK_ARG(nullptr != szMessage, -1);
    if (!*szFunc || strchr(szFunc, '=') || !velm::JoinTextClean(szFunc) ||
        !velm::JoinTextClean(szMessage)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        const std::string file = vlib::rooted(VELM_WIN_STATE_FILE);
        if (VLIBCFileSetKeyValue(file.c_str(), szFunc, szMessage, nullptr) < 0)
            return -1;
        char stored[1024] = "";
        int found = VLIBCFileGetKeyValue(file.c_str(), "winstate_error", stored, sizeof(stored), 0);
        if (found < 0)
            return -1;
        if (found > 0 && !StartOrSuccess(stored))
            return 0;
        if (VLIBCFileSetKeyValue(file.c_str(), "winstate_func", szFunc, nullptr) < 0 ||
            VLIBCFileSetKeyValue(file.c_str(), "winstate_error", szMessage, nullptr) < 0)
            return -1;
        return 0;
    });
}
