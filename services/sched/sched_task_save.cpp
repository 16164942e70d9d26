/*
 * Stores a task by creating or editing it, chosen by the id alone. To save a copy of a stored task
 * as a new one, its id must first be set to VELM_SCHED_ID_NEW.
 */
#include "velm/sched.h"
#include "vlib/log.h"

/* A new task (id -1) is created, a stored one edited. */
int VELMSchedTaskSave(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    if (pTask->id == VELM_SCHED_ID_NEW) {
        if (VELMSchedTaskCreate(pTask) != 0) {
            VLOG_ERR("Add task failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            return -1;
        }
        return 0;
    }
    if (VELMSchedTaskEdit(pTask) != 0) {
        VLOG_ERR("Set task failed. [%ld] [0x%04X %s:%d]", (long)pTask->id, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}
