/*
 * Finds the value for a name by exact, case-sensitive comparison in a list that must end with a
 * null szName.
 */
#include <string.h>

#include "velm/sched.h"
#include "vlib/log.h"

int VELMSchedEnumToValue(const VELM_SCHED_ENUM *enum_list, const char *szName)
{
    VLIB_CHECK_ARG(((void *)0) != enum_list, -1);
    VLIB_CHECK_ARG(NULL != szName, -1);
    for (const VELM_SCHED_ENUM *p = enum_list; p->szName; ++p) {
        if (strcmp(p->szName, szName) == 0)
            return p->value;
    }
    VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return -1;
}
