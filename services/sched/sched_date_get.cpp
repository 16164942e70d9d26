/*
 * Fills a date with the current local time from the platform clock.
 */
#include <time.h>

#include "platform/clock.h"
#include "velm/sched.h"
#include "vlib/log.h"

int VELMSchedDateGet(VELM_SCHED_DATE *pDate)
{
    VLIB_CHECK_ARG(((void *)0) != pDate, -1);
    time_t now = PLATTimeNow();
    struct tm tm;
    if (!localtime_r(&now, &tm)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("localtime failed. %m");
        return -1;
    }
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    pDate->year = (uint32_t)(tm.tm_year + 1900);
    pDate->month = (uint32_t)(tm.tm_mon + 1);
    pDate->day = (uint32_t)tm.tm_mday;
    pDate->weekday = (uint32_t)tm.tm_wday;
    pDate->hour = (uint32_t)tm.tm_hour;
    pDate->minute = (uint32_t)tm.tm_min;
    return 0;
}
