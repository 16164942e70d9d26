/*
 * Looks up the scheduler task number in one section of a settings file, with 0 standing for every
 * case without a usable number.
 */
#include <stdint.h>
#include <stdlib.h>

#include "step_sched.hpp"
#include "vlib/sectfile.h"

long steps::SectionScheduleId(const char *szConf, const char *szTask)
{
    char szValue[1024] = {0};
    if (VLIBCFileGetSectionValue(szConf, szTask, "schedule_id", szValue, sizeof(szValue)) < 0)
        return 0;
    char *end = nullptr;
    long id = strtol(szValue, &end, 10);
    if (end == szValue || *end != '\0')
        return 0;
    // The upper bound keeps callers' cast to int from changing the id.
    return id > 0 && id <= INT32_MAX ? id : 0;
}
