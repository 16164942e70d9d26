/*
 * Removes a command's schedule line, then signals crond once that succeeded.
 */
#include "crontab_int.hpp"
#include "services_int.hpp"

int VELMScheduleRemove(const char *szCommand)
{
    if (VELMScheduleRemoveNoHup(szCommand) < 0)
        return -1;
    velm::CrondReload();
    return 0;
}
