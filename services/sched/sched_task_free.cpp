#include <stdlib.h>

#include "velm/sched.h"
#include "vlib/log.h"

int VELMSchedTaskFree(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    free(pTask);
    return 0;
}
