// The name of an account as it is stored: local and directory users in the user
// cache, domain users in the domain user database.
#include <string.h>

#include "user_int.hpp"
#include "velm/wins.h"
#include "vlib/log.h"
#include "vlib/root.h"

// Looks the upper-cased name up while lock_pw is held; the key size passed counts the NUL.
static int CachedRealName(const std::string &upper, char *szOut, size_t cbOut)
{
    velm::PwLock lock;
    if (!lock.Held())
        return -1;
    PVELMUSERDB pDb = VELMUserDBOpen();
    int found = pDb ? VELMUserDBCheckExists(pDb, upper.c_str(), upper.size() + 1, szOut, cbOut) : 0;
    if (!pDb)
        VLIB_ERR(VLIB_ERR_OPEN);
    VELMUserDBClose(pDb);
    // A lock that cannot be let go fails the call even when the name was found.
    if (lock.Release() != 0)
        return -1;
    return found == 1 ? 0 : -1;
}

// Opens the domain database read-only for one query and passes the name as asked, not upper-cased.
static int DomainRealName(const char *szName, char *szOut, size_t cbOut)
{
    sqlite3 *pDb = nullptr;
    const std::string path = vlib::rooted(VELM_WIN_DOMAIN_USER_DB);
    if (sqlite3_open_v2(path.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        VLOG_ERR("Can't open database: %s", sqlite3_errmsg(pDb));
        // A failed open usually still leaves a handle, which must be closed, but only after its
        // message has been read.
        sqlite3_close(pDb);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    int found = VELMWinDBCheckDomainUserExist(pDb, szName, szOut, cbOut);
    sqlite3_close(pDb);
    return found == 1 ? 0 : -1;
}

int USERGetRealUsername(const char *szName, char *szOut, size_t cbOut)
{
    if (!szOut || !szName || cbOut == 0) {
        VLOG_ERR("USERGetRealUsername Input NULL");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        memset(szOut, 0, cbOut);
        std::string upper;
        // A domain name that does not upper-case within the limit fails here too, though its
        // look-up does not use the result.
        if (!velm::UpperName(szName, 493, upper)) {
            VLOG_ERR("VLIBCUnicodeUTF8StrUpper failed, str=%s", szName);
            return -1;
        }
        // DOM\ann goes to the domain database; ann and ann@dir go to the cache.
        int ret = velm::UserNameType(szName) == VELM_USER_TYPE_DOMAIN
                      ? DomainRealName(szName, szOut, cbOut)
                      : CachedRealName(upper, szOut, cbOut);
        // Whatever a failed look-up left in the buffer is cut, so -1 comes with an empty string.
        if (ret != 0)
            szOut[0] = '\0';
        return ret;
    });
}
