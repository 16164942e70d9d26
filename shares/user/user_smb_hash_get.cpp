// The LM and NT hash texts of a user's smbpasswd line.
#include <string.h>

#include <vector>

#include "user_int.hpp"
#include "vlib/log.h"

static constexpr size_t kHashText = 33;

/* Whether a stored line is that of exactly the name. */
static bool LineOf(const std::string &line, const std::string &name)
{
    return line.find(':') == name.size() && line.compare(0, name.size(), name) == 0;
}

/* The smbpasswd line of the account the name asked stands for: the account of exactly that
 * name, else the cache's of its upper-cased name (a name asked in other letters). The cache's
 * line of the upper-cased name may be another account's of a name that upper-cases alike; the
 * account's own line of smbpasswd is read then. 0 / -1 (0x2000 none). */
static int SmbLine(PVELMUSERDB pDb, const std::string &upper, const std::string &name, std::string &line)
{
    const int cached = velm::BdbGetText(pDb->pSmb, upper.c_str(), upper.size() + 1, line);
    if (cached != 0 || LineOf(line, name))
        return cached;
    std::string account;
    int found = velm::ExactLine("/etc/passwd", name, account);
    if (found < 0)
        return -1;
    if (found == 0 && velm::BdbGetText(pDb->pName, upper.c_str(), upper.size() + 1, account) != 0)
        return -1;
    account.resize(account.find(':') == std::string::npos ? account.size() : account.find(':'));
    if (LineOf(line, account))
        return 0;
    found = velm::ExactLine("/usr/velm/etc/private/smbpasswd", account.c_str(), line);
    if (found == 0)
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return found == 1 ? 0 : -1;
}

static int HashesFromCache(const std::string &upper, const char *szName, char *szLm, char *szNt)
{
    PVELMUSERDB pDb = VELMUserDBOpen();
    if (!pDb) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::string line;
    std::vector<std::string> f;
    int ret = SmbLine(pDb, upper, szName, line);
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
        int ret = HashesFromCache(upper, szUserName, szLm, szNt);
        return lock.Release() != 0 ? -1 : ret;
    });
}
