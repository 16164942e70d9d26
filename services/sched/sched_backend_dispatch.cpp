/*
 * Runs one operation on a task by finding the backend slot that serves it. The table is filled on
 * demand first, and the operation's own result goes back to the caller; a failed fill or no
 * matching slot gives -1.
 */
#include "sched_int.hpp"
#include "vlib/log.h"

/* The first slot of the task's backend that has the operation runs it. */
int velm::SchedDispatch(const char *szOp, SchedTaskOp op, PVELM_SCHED_TASK pTask)
{
    if (VELMSchedBackendInit() != 0) {
        VLOG_ERR("Init backend failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    SchedBackendTable &table = SchedBackends();
    for (int i = 0; i < table.count; ++i) {
        const VELM_SCHED_BACKEND &slot = table.slots[i];
        // A slot with the right id but a null operation is passed over, so a later slot with the
        // same id can still serve.
        if (slot.id != pTask->backend || !(slot.*op))
            continue;
        int r = (slot.*op)(pTask);
        if (r < 0)
            VLOG_ERR("Failed to %s for backend [%ld] id:[%ld] [0x%04X %s:%d]", szOp, (long)i,
                     (long)pTask->id, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return r;
    }
    VLOG_ERR("No %s backend (%ld) is found for task [%ld] ", szOp, (long)pTask->backend,
             (long)pTask->id);
    VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return -1;
}
