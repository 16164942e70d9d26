// The setters of the task record, one shape per family: their argument checks are
// logged with this header as the source file.
#ifndef VELM_SCHED_SETTER_HPP
#define VELM_SCHED_SETTER_HPP

#include <stddef.h>
#include <stdio.h>

#include "velm/sched.h"
#include "vlib/log.h"

namespace velm {

template <typename T, typename V>
inline int SchedSetNumber(VELM_SCHED_TASK *pTask, T VELM_SCHED_TASK::*field, V value)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    pTask->*field = (T)value;
    return 0;
}

/* A flag stores 1 only for the value 1. */
inline int SchedSetFlag(VELM_SCHED_TASK *pTask, int32_t VELM_SCHED_TASK::*field, int value)
{
    return SchedSetNumber(pTask, field, value == 1 ? 1 : 0);
}

template <size_t N>
inline int SchedSetText(VELM_SCHED_TASK *pTask, char (VELM_SCHED_TASK::*field)[N], const char *szVal)
{
    VLIB_CHECK_ARG(((void *)0) != szVal, -1);
    VLIB_CHECK_ARG(NULL != pTask, -1);
    snprintf(pTask->*field, N, "%s", szVal);
    return 0;
}

}  // namespace velm

#endif
