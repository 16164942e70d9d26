/*
 * Reads a time of day from text into the hour and minute of a date record. The form is checked
 * before anything is written, so a refused text leaves the record unchanged.
 */
#include <stdlib.h>
#include <string.h>

#include "velm/sched.h"
#include "vlib/log.h"

/* "H:MM" or "HH:MM": 3 to 5 digits and one colon, the colon after one or two characters. */
int VELMSchedTimeParse(const char *szTimeOrg, VELM_SCHED_DATE *pDate)
{
    VLIB_CHECK_ARG(((void *)0) != szTimeOrg, -1);
    VLIB_CHECK_ARG(NULL != pDate, -1);
    size_t len = strlen(szTimeOrg);
    const char *colon = strchr(szTimeOrg, ':');
    bool ok = len >= 3 && len <= 5 && strspn(szTimeOrg, "0123456789:") == len && colon &&
              (colon - szTimeOrg == 1 || colon - szTimeOrg == 2) && !strchr(colon + 1, ':') &&
              colon[1] != '\0';
    if (!ok) {
        VLOG_ERR("Bad time format: [%s]", szTimeOrg);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    // strtoul stops at the colon, so the hour needs no copy of its own. The fixed base 10 keeps a
    // leading zero from meaning octal: "08:09" gives 8 and 9.
    pDate->hour = (uint32_t)strtoul(szTimeOrg, nullptr, 10);
    pDate->minute = (uint32_t)strtoul(colon + 1, nullptr, 10);
    return 0;
}
