/*
 * Updates the crontab by a search text while holding the crontab lock, then sets its mode to 0644.
 */
#include <sys/stat.h>

#include <string>

#include "crontab_int.hpp"
#include "services_int.hpp"
#include "vlib/root.h"

int VELMCrontabUpdate(const char *szText, const char *szNewLine, int signalFlag)
{
    if (!velm::CronTextUsable(szText)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] {
        std::string path = vlib::rooted(VELM_CRONTAB_PATH);
        {
            velm::CrontabLock lock;
            if (!lock.Held())
                return -1;
            if (velm::LineFileUpdate(path.c_str(), "crontab", szText, szNewLine) < 0)
                return -1;
            chmod(path.c_str(), 0644);
        }
        // The lock's block has ended here, so cron is told to reload only after the lock is
        // released.
        if (signalFlag == 1)
            velm::CrondReload();
        return 0;
    });
}
