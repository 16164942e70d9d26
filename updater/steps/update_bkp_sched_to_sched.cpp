// The crontab schedules of every backup task become scheduler tasks: the local, network
// and S3 backups, then the LUN backups (network ones when they name a server).
#include <string.h>

#include "step_bkp_kinds.hpp"
#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/lun.h"
#include "vlib/fileutil.h"
#include "vlib/sectfile.h"

namespace {

// The task's command line in the kind's form; false when it does not fit (logged).
bool CommandLine(const steps::BkpKind &kind, const char *szTask, char (&szCmd)[1024])
{
    int len = snprintf(szCmd, sizeof(szCmd), kind.form, kind.tool, szTask);
    if (len < 0 || (size_t)len >= sizeof(szCmd)) {
        STEP_ERR("Task name too long, task = %s", szTask);
        return false;
    }
    return true;
}

// The task's kind, or -1 when its settings cannot be read (logged).
int LunType(const char *szTask)
{
    VELMISCSILUNBKPTASK task;
    memset(&task, 0, sizeof(task));
    if (VELMISCSILunBkpTaskConfigGet(szTask, &task) < 1) {
        STEP_ERR("Failed to get task config, task = %s", szTask);
        return -1;
    }
    return task.szBkpServer[0] || task.szBkpIP[0] ? 4 : 3;
}

// Converts every task of one settings file (kind given, or by LUN settings): 0 all done
// (or no file), 1 a task or the file could not be converted (logged), -1 no memory.
int ConvertFile(int type)
{
    const steps::BkpKind &kind = steps::kBkpKinds[type];
    PVLIB_SZLIST pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        STEP_ERR("Out of memory");
        return -1;
    }
    std::string conf = vlib::rooted(kind.conf);
    int ret = 0;
    if (VLIBCFileEnumSection(conf.c_str(), &pList) < 0 &&
        (VLIBCFileExist(conf.c_str()) || steps::files::UnreadablePath(conf))) {
        STEP_ERR("Failed to list the tasks of %s[0x%04X %s:%d]", kind.conf, STEP_ERR_ARGS);
        ret = 1;
    }
    for (int i = 0; i < pList->nItem; i++) {
        const char *szTask = VLIBCSzListGet(pList, i);
        // A LUN section without settings is no task (logged, skipped).
        int taskType = type == 3 ? LunType(szTask) : type;
        char szCmd[1024];
        if (taskType >= 0 && (!CommandLine(steps::kBkpKinds[taskType], szTask, szCmd) ||
                              UpdateBkpTaskToSched(szCmd, conf.c_str(), szTask, taskType) < 0))
            ret = 1;
    }
    VLIBCSzListFree(pList);
    return ret;
}

}  // namespace

// Every file and task is tried; one that could not be converted makes the result -1.
int UpdateBkpSchedToSched(void)
{
    int ret = 0;
    for (int type : {0, 1, 2, 3}) {
        int r = ConvertFile(type);
        if (r < 0)
            return -1;
        if (r > 0)
            ret = -1;
    }
    return ret;
}
