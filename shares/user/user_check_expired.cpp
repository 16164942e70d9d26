// Account expiry: an account expires at the local end of its expiry day.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <new>
#include <string>

#include "platform/clock.h"
#include "velm/user.h"
#include "vlib/log.h"
#include "vlib/root.h"

/* Sets TZ from /etc/TZ (a line of at most 128 bytes with its line end); false when the
 * file cannot be read, has no line end, or the variable cannot be set. */
static bool ZoneFromFile()
{
    FILE *fp = fopen(vlib::rooted("/etc/TZ").c_str(), "re");
    if (!fp)
        return false;
    char szZone[129] = "";
    size_t n = fread(szZone, 1, 128, fp);
    fclose(fp);
    szZone[n] = '\0';
    size_t len = strlen(szZone);
    if (len == 0 || szZone[len - 1] != '\n')
        return false;
    szZone[len - 1] = '\0';
    return setenv("TZ", szZone, 1) == 0;
}

int VELMUserCheckExpired(int32_t expire)
{
    time_t now = PLATTimeNow();
    if (expire < 0)
        return 0;
    try {
        if (!ZoneFromFile())
            VLOG_ERR("Failed to set environment variable: TZ");
    } catch (const std::bad_alloc &) {
        VLOG_ERR("Failed to set environment variable: TZ");
    }
    tzset();
    struct tm tmNow;
    bool dstNow = localtime_r(&now, &tmNow) && tmNow.tm_isdst > 0;
    long long limit = (long long)expire * 86400 + timezone - (dstNow && daylight ? 3600 : 0) + 86400;
    return (long long)now >= limit ? 1 : 0;
}
