/*
 * Searches a list that must end with a null szName; the first of duplicate values gives the name.
 */
#include "velm/sched.h"
#include "vlib/log.h"

const char *VELMSchedEnumToName(const VELM_SCHED_ENUM *enum_list, int value)
{
    VLIB_CHECK_ARG(((void *)0) != enum_list, nullptr);
    for (const VELM_SCHED_ENUM *p = enum_list; p->szName; ++p) {
        if (p->value == value)
            return p->szName;
    }
    VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return nullptr;
}
