/*
 * Returns the expiry check's result for a named user, or -1 when the look-up fails.
 */
#include "velm/user.h"

int VELMUserIsExpired(const char *szUserName)
{
    PVELMUSER pUser = nullptr;
    if (VELMUserGet(szUserName, &pUser) != 0)
        return -1;
    int expired = VELMUserCheckExpired(pUser->expire);
    VELMUserFree(pUser);
    return expired;
}
