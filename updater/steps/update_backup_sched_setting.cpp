// The scheduler tasks of one kind of backup run the task through its tool's current form
// and may run beside other tasks.
#include <string>

#include "step_files.hpp"
#include "step_log.hpp"
#include "step_sched.hpp"
#include "updt/steps.h"
#include "velm/sched.h"
#include "vlib/fileutil.h"
#include "vlib/sectfile.h"

// Loads the task each section's id names, replaces its command, sets both run-at-the-same-time
// flags and saves it under the same id. szForm takes the tool first, then the escaped task name.
int UpdateBackupSchedSetting(const char *szConf, const char *szTool, const char *szForm)
{
    PVLIB_SZLIST pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        STEP_ERR("Out of memory.");
        return -1;
    }
    int ret = 0;
    // Kept apart from ret, which ends the loop once it is -1: after a failed save the remaining
    // tasks are still tried, while a failed load or allocation stops the run.
    bool saveFailed = false;
    PVELM_SCHED_TASK pTask = nullptr;
    // A missing file has no task; one that cannot be read is no file without tasks.
    if (VLIBCFileEnumSection(szConf, &pList) < 0 &&
        (VLIBCFileExist(szConf) || steps::files::UnreadablePath(szConf))) {
        STEP_ERR("Failed to list the tasks of %s[0x%04X %s:%d]", szConf, STEP_ERR_ARGS);
        ret = -1;
    }
    for (int i = 0; ret == 0 && i < pList->nItem; i++) {
        const char *szTask = VLIBCSzListGet(pList, i);
        long id = steps::SectionScheduleId(szConf, szTask);
        if (id <= 0)
            continue;
        // Frees the task of the round before; the last one is freed after the loop.
        VELMSchedTaskFree(pTask);
        if (!(pTask = VELMSchedTaskAlloc())) {
            STEP_ERR("Failed to malloc task");
            ret = -1;
        } else if (VELMSchedTaskLoad((int)id, pTask) < 0) {
            STEP_ERR("Failed to load schedule.");
            ret = -1;
        } else {
            char szCmd[1024];
            // The name a$b becomes a\$b, so that a shell reading it inside double quotes takes it
            // literally.
            std::string name = steps::DoubleQuoteEscaped(szTask);
            int len = snprintf(szCmd, sizeof(szCmd), szForm, szTool, name.c_str());
            // snprintf returns the full length wanted, so 1024 already means a cut command, which
            // must not be saved.
            if (len < 0 || (size_t)len >= sizeof(szCmd)) {
                STEP_ERR("Task name too long, task = %s", szTask);
                continue;
            }
            VELMSchedTaskSetCmd(pTask, szCmd);
            VELMSchedTaskSetCanRunAppSameTime(pTask, 1);
            VELMSchedTaskSetCanRunTaskSameTime(pTask, 1);
            if (VELMSchedTaskSave(pTask) < 0) {
                STEP_ERR("Save task failed. [0x%04X %s:%d]", STEP_ERR_ARGS);
                saveFailed = true;
            }
        }
    }
    VELMSchedTaskFree(pTask);
    VLIBCSzListFree(pList);
    return saveFailed ? -1 : ret;
}
