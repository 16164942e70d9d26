// A user by name: local users from the cache, domain and directory users from the
// name service.
#include "user_int.hpp"
#include "vlib/log.h"

namespace velm {

/* The local user of an upper-cased name from the cache, read under lock_pw. */
int CachedUserGet(const std::string &upper, PVELMUSER *ppUser)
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
        return velm::CachedUserGet(upper, ppUser);
    });
}
