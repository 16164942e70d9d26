// The getters of the task record, one shape per family: their argument checks are
// logged with this header as the source file.
#ifndef VELM_SCHED_GETTER_HPP
#define VELM_SCHED_GETTER_HPP

#include <stddef.h>
#include <stdio.h>

#include "velm/sched.h"
#include "vlib/log.h"

namespace velm {

/* *pVal = the answer of pred (number, flag and predicate getters). */
template <typename T, typename Pred>
inline int SchedGetValue(T *pVal, const VELM_SCHED_TASK *pTask, Pred pred)
{
    VLIB_CHECK_ARG(((void *)0) != pVal, -1);
    VLIB_CHECK_ARG(NULL != pTask, -1);
    *pVal = (T)pred(*pTask);
    return 0;
}

template <size_t N>
inline int SchedGetText(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask,
                        char (VELM_SCHED_TASK::*field)[N])
{
    VLIB_CHECK_ARG(((void *)0) != szBuf, -1);
    VLIB_CHECK_ARG(0 < cbBuf, -1);
    VLIB_CHECK_ARG(NULL != pTask, -1);
    snprintf(szBuf, (size_t)cbBuf, "%.*s", (int)(N - 1), pTask->*field);
    return 0;
}

}  // namespace velm

#endif
