#include <stdlib.h>

#include "sched_int.hpp"
#include "vlib/log.h"

namespace {

/* The creation's plugin event has its after-stage only. */
void PluginAfter(int result, PVELM_SCHED_TASK pTask)
{
    VELM_SCHED_PLUGIN *rec = static_cast<VELM_SCHED_PLUGIN *>(calloc(1, sizeof(VELM_SCHED_PLUGIN)));
    if (!rec)
        return;
    VELMSchedTaskPluginInit(rec, "task_create", nullptr, pTask);
    rec->result = result;
    if (VELMSchedTaskPluginRun(VLIB_PLUGIN_STAGE_POST, rec) != 0)
        VLOG_ERR("Fail to execute task plugin (POST)");
    VELMSchedTaskPluginExit(rec);
    free(rec);
}

}  // namespace

/* Stores the task through its backend (which gives it its id), then tells the plugins
 * of "task_create" the outcome; a failing plugin never fails the creation. */
int VELMSchedTaskCreate(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    if (VELMSchedBackendInit() != 0) {
        VLOG_ERR("Init backend failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    int result = velm::SchedDispatch("create", &VELM_SCHED_BACKEND::create, pTask);
    PluginAfter(result, pTask);
    return result;
}
