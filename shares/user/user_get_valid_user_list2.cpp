/*
 * Resolves a comma list against databases the caller opened and still owns afterwards; the user
 * database must be open, while the group one is passed on unchecked.
 */
#include "user_int.hpp"
#include "vlib/log.h"

int VELMUserGetValidUserList2(const char *szList, char **pszBuf, size_t *pcbBuf, void *pGroupDb,
                              PVELMUSERDB pUserDb)
{
    VLIB_CHECK_ARG(nullptr != szList, -1);
    VLIB_CHECK_ARG(nullptr != pszBuf && nullptr != pcbBuf, -1);
    VLIB_CHECK_ARG(nullptr != pUserDb && nullptr != pUserDb->pName, -1);
    return velm::NoThrow([&] {
        velm::UserDomainNames domain;
        return velm::UserGetValidUserListText(szList, pszBuf, pcbBuf, pGroupDb, pUserDb, domain);
    });
}
