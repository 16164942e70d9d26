/*
 * Tells the plugins about a task change at one stage: the result so far and the fields of the old
 * and new task are set as named arguments, then the action is run. The id of the old task arrives
 * as ORG_TASK_ID and that of the new one as NEW_TASK_ID. VELMSchedTaskPluginInit must have
 * succeeded on the record first.
 */
#include <stdio.h>

#include <string>

#include "velm/sched.h"
#include "vlib/log.h"

namespace {

/* Each value reaches the plugins through a 32-byte buffer: longer texts arrive cut. */
bool SetText(VLIB_PLUGIN *p, const std::string &name, const char *szValue)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%.*s", (int)sizeof(buf) - 1, szValue);
    return VLIBPluginSetArg(p, name.c_str(), buf) == 0;
}

// The buffer holds any 64-bit value: the longest has 20 characters with its sign, plus the
// terminator.
bool SetLong(VLIB_PLUGIN *p, const std::string &name, long value)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%ld", value);
    return VLIBPluginSetArg(p, name.c_str(), buf) == 0;
}

bool SetUnsigned(VLIB_PLUGIN *p, const std::string &name, unsigned value)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%u", value);
    return VLIBPluginSetArg(p, name.c_str(), buf) == 0;
}

// The chain stops at the first argument that cannot be set; those before it stay set, but the
// caller then gives up before the action.
bool SetTaskArgs(VLIB_PLUGIN *p, const char *szPrefix, const VELM_SCHED_TASK *t)
{
    std::string x = szPrefix;
    return SetLong(p, x + "TASK_ID", t->id) && SetLong(p, x + "BACKEND", t->backend) &&
           SetUnsigned(p, x + "OWNER", t->owner) && SetText(p, x + "NAME", t->szName) &&
           SetLong(p, x + "STATE", t->state) && SetLong(p, x + "TYPE", t->type) &&
           SetText(p, x + "APP", t->szApp) && SetUnsigned(p, x + "YEAR", t->startYear) &&
           SetUnsigned(p, x + "MONTH", t->startMonth) && SetUnsigned(p, x + "DAY", t->startDay) &&
           SetUnsigned(p, x + "HOUR", t->runHour) && SetUnsigned(p, x + "MIN", t->runMin) &&
           SetUnsigned(p, x + "REPEAT_HOUR", t->repeatHour) &&
           SetUnsigned(p, x + "LAST_WORK_HOUR", t->lastWorkHour) &&
           SetText(p, x + "WEEK", t->szWeek);
}

}  // namespace

int VELMSchedTaskPluginRun(int stage, VELM_SCHED_PLUGIN *pRecord)
{
    if (!pRecord || !pRecord->plugin.initialised)
        return -1;
    if (!pRecord->pOldTask && !pRecord->pNewTask) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VLIB_PLUGIN *p = &pRecord->plugin;
    try {
        // Read again on each run, so a result the caller stores in the record between two stages
        // reaches the later one.
        if (VLIBPluginSetArgInt(p, "RESULT", pRecord->result) != 0)
            return -1;
        // A missing task sets no arguments at all under its prefix.
        if (pRecord->pOldTask && !SetTaskArgs(p, "ORG_", pRecord->pOldTask))
            return -1;
        if (pRecord->pNewTask && !SetTaskArgs(p, "NEW_", pRecord->pNewTask))
            return -1;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    return VLIBPluginAction(stage, p);
}
