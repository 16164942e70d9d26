#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "join_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "wins_int.hpp"

int VELMWinDomainInfoSet(const char *szKey, const char *szFormat, ...)
{
    VLIB_CHECK_ARG(nullptr != szKey, -1);
    VLIB_CHECK_ARG(nullptr != szFormat, -1);
    char szValue[1024];
    va_list ap;
    va_start(ap, szFormat);
    int len = vsnprintf(szValue, sizeof(szValue), szFormat, ap);
    va_end(ap);
    if (len < 0 || (size_t)len >= sizeof(szValue)) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    /* One line of "key=value": no line end or other control byte may add another. */
    if (!*szKey || strchr(szKey, '=') || !velm::JoinTextClean(szKey) || !velm::JoinTextClean(szValue)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        // Another key set beside this one would otherwise be written back as this rewrite
        // read the file.
        velm::JoinRecordsLock lock;
        if (!lock.Held())
            return -1;
        return VLIBCFileSetKeyValue(velm::PrivatePath("domain_info").c_str(), szKey, szValue,
                                    nullptr) == 1
                   ? 0
                   : -1;
    });
}
