/*
 * Prepares a plugin record for one scheduler event. The old and new task are kept by pointer, so
 * they must outlive every run made with the record; either may be null, but not both.
 */
#include <string.h>

#include "velm/sched.h"
#include "vlib/log.h"

int VELMSchedTaskPluginInit(VELM_SCHED_PLUGIN *pRecord, const char *szEvent,
                            PVELM_SCHED_TASK pOldTask, PVELM_SCHED_TASK pNewTask)
{
    if (!pRecord || !szEvent || (!pOldTask && !pNewTask)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters");
        return -1;
    }
    pRecord->result = 0;
    pRecord->pOldTask = pOldTask;
    pRecord->pNewTask = pNewTask;
    memset(&pRecord->plugin, 0, sizeof(pRecord->plugin));
    if (VLIBPluginInit("task_scheduler", szEvent, &pRecord->plugin) != 0) {
        VLOG_ERR("Fail to do plugin init[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        // VELMSchedTaskPluginRun tests this mark and refuses the record after a failed start.
        pRecord->plugin.initialised = 0;
        return -1;
    }
    return 0;
}
