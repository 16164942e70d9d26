// A model that no longer supports Windows domains leaves the domain it was a member of
// and returns to the workgroup "WorkGroup", keeping the file service as it is. Factory
// defaults that cannot be read say nothing of the model: the step fails and leaves all.
#include <string.h>

#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/wins.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"

int MigrateCheckDomainConf(void)
{
    int isSupport = IsDomainSupported();
    if (isSupport < 0) {
        STEP_ERR("[%s] %s to removing config of domain", __func__, "Failed");
        return -1;
    }
    int isEnabled = IsDomainEnabled();
    if (isSupport == 1 || isEnabled == 0) {
        STEP_LOG(LOG_INFO, "[%s] Skip removing domain config (is_support: %d, is_enabled: %d)",
                 __func__, isSupport, isEnabled);
        return 0;
    }
    char szDomain[] = "WorkGroup", szEmpty[] = "", szPass[] = "";
    VELMWINJOIN req;
    memset(&req, 0, sizeof(req));
    req.join = 0;
    req.keepSamba = 1;
    req.szDomain = szDomain;
    req.szUser = szEmpty;
    req.szPassword = szPass;
    if (VELMWinJoin1(&req) < 0) {
        STEP_ERR("Failed to clear domain info, errno=[0x%04X %s:%d]", STEP_ERR_ARGS);
        STEP_ERR("[%s] %s to removing config of domain", __func__, "Failed");
        return -1;
    }
    if (VELMWinSetDomainJoined(0) < 0)
        STEP_ERR("set domain config fail, errno=[0x%04X %s:%d]", STEP_ERR_ARGS);
    if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) == 0) {
        VLIBCFileSetKeyValue(vlib::rooted(steps::kInfoConf).c_str(), "enableduserhome", "no",
                             steps::kKvForm);
        VLIBCFileUnlock(VLIB_LOCK_VELMINFO);
    }
    STEP_LOG(LOG_INFO, "[%s] %s to removing config of domain", __func__, "Success");
    return 0;
}
