/*
 * Orders two dates by year, month and day, ignoring the time: 2024/2/1 against 2024/1/31 is
 * settled by the month and gives 1.
 */
#include "velm/sched.h"
#include "vlib/log.h"

int VELMSchedDateComp(const VELM_SCHED_DATE *pDate1, const VELM_SCHED_DATE *pDate2)
{
    VLIB_CHECK_ARG(((void *)0) != pDate1, -1);
    VLIB_CHECK_ARG(NULL != pDate2, -1);
    const uint32_t a[] = {pDate1->year, pDate1->month, pDate1->day};
    const uint32_t b[] = {pDate2->year, pDate2->month, pDate2->day};
    for (int i = 0; i < 3; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}
