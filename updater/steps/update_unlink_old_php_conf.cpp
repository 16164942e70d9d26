// The web server's old PHP settings file goes; the new build keeps its own elsewhere.
#include <errno.h>
#include <unistd.h>

#include "step_log.hpp"
#include "updt/steps.h"

int UpdateUnlinkOldPHPConf(void)
{
    int ret = 0;
    if (unlink(vlib::rooted("/usr/velm/etc/php.ini").c_str()) != 0 && errno != ENOENT) {
        STEP_ERR("Failed to remove /usr/velm/etc/php.ini, errno=(%m)");
        ret = -1;
    }
    STEP_LOG(ret ? LOG_ERR : LOG_INFO, "%s, err: %d", __func__, ret);
    return ret;
}
