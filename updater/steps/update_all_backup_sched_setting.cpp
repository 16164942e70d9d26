// Every kind of backup task runs through its tool's current command form; every kind is
// tried, and one that failed makes the result -1.
#include "step_bkp_kinds.hpp"
#include "step_log.hpp"
#include "updt/steps.h"

int UpdateAllBackupSchedSetting(void)
{
    static const char *const kFailures[] = {
        "UpdateBackupSchedSetting() failed, local backup.",
        "UpdateBackupSchedSetting() failed, network backup.",
        "UpdateBackupSchedSetting() failed, s3 backup",
        "UpdateBackupSchedSetting() failed, lun backup",
    };
    int ret = 0;
    for (int type = 0; type < 4; type++) {
        const steps::BkpKind &kind = steps::kBkpKinds[type];
        if (UpdateBackupSchedSetting(vlib::rooted(kind.conf).c_str(), kind.tool, kind.form) != 0) {
            STEP_ERR("%s", kFailures[type]);
            ret = -1;
        }
    }
    return ret;
}
