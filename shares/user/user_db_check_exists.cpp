/*
 * Answers 1 when a user name is known and 0 otherwise, with bad arguments also giving 0. Domain
 * names are resolved through USERGetRealUsername, others through the name file.
 */
#include <string.h>

#include "user_int.hpp"
#include "vlib/log.h"

int VELMUserDBCheckExists(PVELMUSERDB pDb, const char *szUpperName, size_t cbName, char *szOut,
                          size_t cbOut)
{
    VLIB_CHECK_ARG(nullptr != pDb && nullptr != pDb->pName, 0);
    VLIB_CHECK_ARG(nullptr != szUpperName, 0);
    VLIB_CHECK_ARG(nullptr != szOut || 0 == cbOut, 0);
    return velm::NoThrowOr(0, [&] {
        // Stops at cbName bytes or the first NUL, so the name needs no terminator within cbName.
        const std::string name(szUpperName, strnlen(szUpperName, cbName));
        if (velm::UserNameType(name.c_str()) == VELM_USER_TYPE_DOMAIN)
            return USERGetRealUsername(name.c_str(), szOut, cbOut) == 0 ? 1 : 0;
        return velm::StoredNameCopy(pDb->pName, name, szOut, cbOut, VELM_ERR_USER_NOT_FOUND);
    });
}
