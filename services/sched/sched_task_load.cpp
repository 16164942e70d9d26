#include "velm/sched.h"
#include "vlib/log.h"

/* Id -1 loads the default task of the backend the caller set; other ids the stored task. */
int VELMSchedTaskLoad(int id, PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(-1 <= id, -1);
    VLIB_CHECK_ARG(NULL != pTask, -1);
    if (id == VELM_SCHED_ID_NEW) {
        if (VELMSchedTaskGetDefault(pTask) != 0) {
            VLOG_ERR("get default task failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            return -1;
        }
        return 0;
    }
    if (VELMSchedTaskGetByID(id, pTask) != 0) {
        VLOG_ERR("get task failed. [%ld] [0x%04X %s:%d]", (long)id, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}
