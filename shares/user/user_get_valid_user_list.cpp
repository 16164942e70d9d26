/*
 * Resolves an array of names against a user database opened and closed within the call, with no
 * group database and a domain state that starts unread each time.
 */
#include "user_int.hpp"
#include "vlib/log.h"

int VELMUserGetValidUserList(const char *const *rgszNames, char **pszBuf, size_t *pcbBuf)
{
    VLIB_CHECK_ARG(nullptr != rgszNames, -1);
    VLIB_CHECK_ARG(nullptr != pszBuf && nullptr != pcbBuf, -1);
    return velm::NoThrow([&] {
        PVELMUSERDB pDb = VELMUserDBOpen();
        if (!pDb) {
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        velm::UserDomainNames domain;
        int ret = velm::UserGetValidUserList(rgszNames, pszBuf, pcbBuf, nullptr, pDb, domain);
        VELMUserDBClose(pDb);
        return ret;
    });
}
