#include <stdlib.h>
#include <string.h>

#include "velm/sched.h"
#include "vlib/log.h"

/* "YYYY/M/D" or "YYYY/MM/DD": 8 to 10 digits and slashes, the first slash after four
 * characters and the second two or three after it. */
int VELMSchedDateParse(const char *szDateOrg, VELM_SCHED_DATE *pDate)
{
    VLIB_CHECK_ARG(((void *)0) != szDateOrg, -1);
    VLIB_CHECK_ARG(NULL != pDate, -1);
    size_t len = strlen(szDateOrg);
    const char *first = strchr(szDateOrg, '/');
    const char *second = first ? strchr(first + 1, '/') : nullptr;
    bool ok = len >= 8 && len <= 10 && strspn(szDateOrg, "0123456789/") == len && first &&
              first - szDateOrg == 4 && second && (second - first == 2 || second - first == 3) &&
              !strchr(second + 1, '/') && second[1] != '\0';
    if (!ok) {
        VLOG_ERR("Bad date format: [%s]", szDateOrg);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    pDate->year = (uint32_t)strtoul(szDateOrg, nullptr, 10);
    pDate->month = (uint32_t)strtoul(first + 1, nullptr, 10);
    pDate->day = (uint32_t)strtoul(second + 1, nullptr, 10);
    return 0;
}
