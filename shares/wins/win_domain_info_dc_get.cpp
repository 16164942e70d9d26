// A controller name of "domain_info" and whether it is fresh (written less than 31
// seconds ago, or without a time).
#include <stdlib.h>

#include "platform/clock.h"
#include "vlib/log.h"
#include "wins_int.hpp"

static constexpr long long kDcFreshSeconds = 31;

int VELMWinDomainInfoDCGet(const char *szServerKey, const char *szTimeKey, char *szBuf,
                           size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szServerKey, -1);
    VLIB_CHECK_ARG(nullptr != szTimeKey, -1);
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    int got = VELMWinDomainInfoGet(szServerKey, szBuf, cbBuf);
    if (got <= 0)
        return got;
    char szTime[32] = "";
    got = VELMWinDomainInfoGet(szTimeKey, szTime, sizeof(szTime));
    if (got < 0)
        return -1;
    if (got == 0)
        return 1;
    long long written = strtoll(szTime, nullptr, 10);
    return (long long)PLATTimeNow() - written < kDcFreshSeconds ? 1 : 0;
}
