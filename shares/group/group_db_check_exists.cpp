/*
 * Checks its arguments, then looks a bounded copy of the name up through StoredNameCopy; 0 is the
 * fallback result.
 */
#include <string.h>

#include "user/user_int.hpp"
#include "velm/group.h"
#include "vlib/log.h"

int VELMGroupDBCheckExists(PVELMGROUPDB pDb, const char *szUpperName, size_t cbName, char *szOut,
                           size_t cbOut)
{
    VLIB_CHECK_ARG(nullptr != pDb && nullptr != pDb->pName, 0);
    VLIB_CHECK_ARG(nullptr != szUpperName, 0);
    VLIB_CHECK_ARG(nullptr != szOut || 0 == cbOut, 0);
    return velm::NoThrowOr(0, [&] {
        // The name may lack a terminator: "wheel" with cbName 3 becomes "whe".
        const std::string name(szUpperName, strnlen(szUpperName, cbName));
        return velm::StoredNameCopy(pDb->pName, name, szOut, cbOut, VELM_ERR_GROUP_NOT_FOUND);
    });
}
