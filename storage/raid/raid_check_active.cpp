/*
 * Reads an md array's array_state entry from sysfs and returns 1 when it begins with "clean", 0
 * for other states and -1 when the path or entry cannot be used.
 */
#include <string.h>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidCheckActive(const char *szPath)
{
    int num;
    if (!velm::RaidPathArg(szPath, num))
        return -1;
    std::string entry = velm::RaidSysfsPath(num, "array_state");
    char line[64];
    if (velm::RaidSysfsLineRead(entry.c_str(), line, sizeof(line)) != 0) {
        if (VLIBCErrGet() == VLIB_ERR_READ)
            VLOG(LOG_DEBUG, "Fail to get result from [%s]", entry.c_str());
        return -1;
    }
    return strncmp(line, "clean", 5) == 0 ? 1 : 0;
}
