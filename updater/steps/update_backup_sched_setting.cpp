// The scheduler tasks of one kind of backup run the task through its tool's current form
// and may run beside other tasks.
#include <string>

#include "step_log.hpp"
#include "step_sched.hpp"
#include "updt/steps.h"
#include "velm/sched.h"
#include "vlib/sectfile.h"

int UpdateBackupSchedSetting(const char *szConf, const char *szTool, const char *szForm)
{
    PVLIB_SZLIST pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        STEP_ERR("Out of memory.");
        return -1;
    }
    int ret = 0;
    PVELM_SCHED_TASK pTask = nullptr;
    VLIBCFileEnumSection(szConf, &pList);
    for (int i = 0; ret == 0 && i < pList->nItem; i++) {
        const char *szTask = VLIBCSzListGet(pList, i);
        long id = steps::SectionScheduleId(szConf, szTask);
        if (id <= 0)
            continue;
        VELMSchedTaskFree(pTask);
        if (!(pTask = VELMSchedTaskAlloc())) {
            STEP_ERR("Failed to malloc task");
            ret = -1;
        } else if (VELMSchedTaskLoad((int)id, pTask) < 0) {
            STEP_ERR("Failed to load schedule.");
            ret = -1;
        } else {
            char szCmd[1024];
            std::string name = steps::DoubleQuoteEscaped(szTask);
            int len = snprintf(szCmd, sizeof(szCmd), szForm, szTool, name.c_str());
            if (len < 0 || (size_t)len >= sizeof(szCmd)) {
                STEP_ERR("Task name too long, task = %s", szTask);
                continue;
            }
            VELMSchedTaskSetCmd(pTask, szCmd);
            VELMSchedTaskSetCanRunAppSameTime(pTask, 1);
            VELMSchedTaskSetCanRunTaskSameTime(pTask, 1);
            if (VELMSchedTaskSave(pTask) < 0)
                STEP_ERR("Save task failed. [0x%04X %s:%d]", STEP_ERR_ARGS);
        }
    }
    VELMSchedTaskFree(pTask);
    VLIBCSzListFree(pList);
    return ret;
}
