// A user by name: local users from the cache, domain and directory users from the
// name service.
#include <string.h>

#include "user_int.hpp"
#include "vlib/log.h"

namespace velm {

/* The record of the name asked when the cache's of its upper-cased name is another's (the
 * name "Ann" asked, the cache's "ANN" ann's): that of exactly the name when there is such an
 * account; else the cache's stands (a name asked in other letters than its own). */
int ExactUserGet(PVELMUSERDB pDb, const std::string &upper, const char *szName, PVELMUSER *ppUser)
{
    if (strcmp((*ppUser)->szName, szName) == 0)
        return 0;
    std::string line;
    int found = ExactLine("/etc/passwd", szName, line);
    if (found <= 0)
        return found;
    PVELMUSER pExact = nullptr;
    if (UserFromPasswdLine(pDb, upper, line, &pExact) != 0)
        return -1;
    VELMUserFree(*ppUser);
    *ppUser = pExact;
    return 0;
}

/* The local user of a name (upper: upper-cased) from the cache, read under lock_pw. */
int CachedUserGet(const std::string &upper, const char *szName, PVELMUSER *ppUser)
{
    PwLock lock;
    if (!lock.Held())
        return -1;
    PVELMUSERDB pDb = VELMUserDBOpen();
    int ret = -1;
    if (!pDb)
        VLIB_ERR(VLIB_ERR_OPEN);
    else
        ret = VELMUserDBGet(pDb, upper.c_str(), ppUser);
    if (ret == 0 && ExactUserGet(pDb, upper, szName, ppUser) != 0) {
        VELMUserFree(*ppUser);
        *ppUser = nullptr;
        ret = -1;
    }
    VELMUserDBClose(pDb);
    return lock.Release() != 0 ? -1 : ret;
}

}  // namespace velm

int VELMUserGet(const char *szUserName, PVELMUSER *ppUser)
{
    VLIB_CHECK_ARG(((void *)0) != szUserName, -1);
    VLIB_CHECK_ARG(NULL != ppUser, -1);
    return velm::NoThrow([&] {
        if (velm::UserNameType(szUserName) != VELM_USER_TYPE_LOCAL)
            return velm::NssUserGet(szUserName, 0, ppUser);
        std::string upper;
        if (!velm::UpperName(szUserName, 492, upper)) {
            VLOG_ERR("VLIBCUnicodeUTF8StrUpper failed, str=%s", szUserName);
            return -1;
        }
        return velm::CachedUserGet(upper, szUserName, ppUser);
    });
}
