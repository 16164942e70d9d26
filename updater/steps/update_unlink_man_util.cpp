// The manufacturing utility's settings file of older builds goes.
#include <errno.h>
#include <unistd.h>

#include "step_log.hpp"
#include "updt/steps.h"

// Deletes one settings file under the system root; a file already gone (ENOENT) counts as success,
// so the step can run again.
int UpdateUnlinkManUtil(void)
{
    const char *const szManUtil = "/usr/velm/etc/manutil.conf";
    int ret = 0;
    if (unlink(vlib::rooted(szManUtil).c_str()) != 0 && errno != ENOENT) {
        STEP_ERR("Failed to update [%s], errno=%m", szManUtil);
        ret = -1;
    }
    STEP_LOG(ret ? LOG_ERR : LOG_INFO, "%s, err: %d", __func__, ret);
    return ret;
}
