/*
 * Decides whether the database is due for a rebuild: a missing expiry record or one at least 301
 * seconds old says yes, other read failures say no.
 */
#include "platform/clock.h"
#include "vlib/log.h"
#include "wins_int.hpp"

static constexpr unsigned long long kExpireSeconds = 301;

int VELMWinBdbIsNeedToRebuild(VLIB_BDB *pDb)
{
    VLIB_CHECK_ARG(nullptr != pDb, 0);
    int32_t expire = 0;
    if (VELMWinBdbExpireTimeGet(pDb, &expire) != 0)
        return VLIBCErrGet() == VLIB_ERR_NOT_FOUND ? 1 : 0;
    // Unsigned, so a stored time in the future wraps to a huge age and also asks for a rebuild.
    unsigned long long age = (unsigned long long)(PLATTimeNow() - (time_t)expire);
    return age >= kExpireSeconds ? 1 : 0;
}
