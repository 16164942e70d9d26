// The LM and NT hash texts of a user's smbpasswd line.
#include <string.h>

#include <vector>

#include "user_int.hpp"
#include "vlib/log.h"

static constexpr size_t kHashText = 33;

static int HashesFromCache(const std::string &upper, char *szLm, char *szNt)
{
    PVELMUSERDB pDb = VELMUserDBOpen();
    if (!pDb) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::string line;
    std::vector<std::string> f;
    int ret = velm::BdbGetText(pDb->pSmb, upper.c_str(), upper.size() + 1, line);
    if (ret != 0 && VLIBCErrGet() == VLIB_ERR_NOT_FOUND)
        VLIB_ERR(VELM_ERR_USER_NOT_FOUND);
    if (ret == 0)
        ret = velm::SplitStoredLine(line.c_str(), 7, f);
    VELMUserDBClose(pDb);
    if (ret != 0)
        return -1;
    snprintf(szLm, kHashText, "%s", f[2].c_str());
    snprintf(szNt, kHashText, "%s", f[3].c_str());
    return 0;
}

int VELMUserSmbHashGet(const char *szUserName, char *szLm, size_t cbLm, char *szNt, size_t cbNt)
{
    VLIB_CHECK_ARG(nullptr != szUserName, -1);
    VLIB_CHECK_ARG(nullptr != szLm && kHashText == cbLm, -1);
    VLIB_CHECK_ARG(nullptr != szNt && kHashText == cbNt, -1);
    return velm::NoThrow([&] {
        std::string upper;
        if (!velm::UpperName(szUserName, 492, upper)) {
            VLOG_ERR("VLIBCUnicodeUTF8StrUpper failed, str=%s", szUserName);
            return -1;
        }
        velm::PwLock lock;
        if (!lock.Held())
            return -1;
        int ret = HashesFromCache(upper, szLm, szNt);
        return lock.Release() != 0 ? -1 : ret;
    });
}
