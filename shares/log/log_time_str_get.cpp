/*
 * Formats a local time into one static buffer, so the next call overwrites the text; a failed
 * conversion gives "".
 */
#include <time.h>

#include "velm/eventlog.h"

const char *VELMLogTimeStrGet(time_t t)
{
    static char szTime[101];
    struct tm tm;
    szTime[0] = '\0';
    if (localtime_r(&t, &tm))
        strftime(szTime, 100, "%Y/%m/%d %H:%M:%S", &tm);
    return szTime;
}
