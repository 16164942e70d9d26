/*
 * Removes one share's record, found by the key that ShareKey makes of its name.
 */
#include "share_int.hpp"
#include "vlib/log.h"

int VELMShareDBDelete(PVELMSHAREDB pDb, const char *szName)
{
    if (!pDb || !pDb->pDb || !szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        std::string key;
        if (!velm::ShareKey(szName, key)) {
            VLOG_ERR("VLIBCUnicodeUTF8StrUpper [%s] failed.", szName);
            return -1;
        }
        // The key is stored with its terminating NUL, so the length must count it.
        return VLIBCBdbDelete(pDb->pDb, key.c_str(), key.size() + 1);
    });
}
