// A system set up by neither installer is marked as not yet configured.
#include <sys/stat.h>

#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/velminfo.h"

static bool IsRegularFile(const char *szAbs)
{
    struct stat st;
    return stat(vlib::rooted(szAbs).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int MigrateSetConfigureToNo(void)
{
    if (IsRegularFile("/.WEBINST_OK") || IsRegularFile("/.GRINST_OK"))
        return 0;
    if (VLIBCINFOSetKeyValue("configured", "no") < 0) {
        STEP_ERR("[%s] Failed to set 'configured' of /etc/velminfo.conf to no", __func__);
        return -1;
    }
    STEP_LOG(LOG_INFO, "[%s] Success to set 'configured' of /etc/velminfo.conf to no", __func__);
    return 0;
}
