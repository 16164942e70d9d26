/*
 * Hands out a task record that is either completely filled or not there at all: when the defaults
 * fail, the record goes back to the thread's store.
 */
#include <stdlib.h>

#include "sched_int.hpp"
#include "velm/sched.h"
#include "vlib/log.h"

/* A zeroed record filled with the crontab backend's default task. */
PVELM_SCHED_TASK VELMSchedTaskAlloc(void)
{
    PVELM_SCHED_TASK pTask = velm::SchedTaskRecordNew();
    if (!pTask) {
        VLOG_ERR("Allocate VELM_SCHED_TASK failed. %m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    // Set first, since the defaults come from the backend the record names.
    pTask->backend = VELM_SCHED_BACKEND_SCHEDULE;
    if (VELMSchedTaskGetDefault(pTask) != 0) {
        VLOG_ERR("Init task to default failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        velm::SchedTaskRecordRelease(pTask);
        return nullptr;
    }
    return pTask;
}
