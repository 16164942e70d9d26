/*
 * Hands a task record back to the calling thread's record pool, which may keep it for reuse.
 */
#include <stdlib.h>

#include "sched_int.hpp"
#include "velm/sched.h"
#include "vlib/log.h"

int VELMSchedTaskFree(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    velm::SchedTaskRecordRelease(pTask);
    return 0;
}
