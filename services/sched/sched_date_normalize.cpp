#include <time.h>

#include "velm/sched.h"
#include "vlib/log.h"

/* Carries the fields into range through the C library's calendar and sets the weekday.
 * The daylight-saving flag is left to mktime (-1): a fixed 0 would read a summer time as
 * winter time and move it by an hour. */
int VELMSchedDateNormalize(VELM_SCHED_DATE *pDate)
{
    VLIB_CHECK_ARG(((void *)0) != pDate, -1);
    struct tm tm = {};
    tm.tm_year = (int)pDate->year - 1900;
    tm.tm_mon = (int)pDate->month - 1;
    tm.tm_mday = (int)pDate->day;
    tm.tm_hour = (int)pDate->hour;
    tm.tm_min = (int)pDate->minute;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    struct tm out;
    if (!localtime_r(&t, &out)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("localtime failed. %m");
        return -1;
    }
    pDate->year = (uint32_t)(out.tm_year + 1900);
    pDate->month = (uint32_t)(out.tm_mon + 1);
    pDate->day = (uint32_t)out.tm_mday;
    pDate->weekday = (uint32_t)out.tm_wday;
    pDate->hour = (uint32_t)out.tm_hour;
    pDate->minute = (uint32_t)out.tm_min;
    return 0;
}
