// The configuration conversion: the installed version before the upgrade and the
// runner of the step tables.
#include "updt/steprunner.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "step_record.hpp"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

struct EventName {
    const char *name;
    int code;
};

// Looked up in this order, names compared exactly.
constexpr EventName kEvents[] = {
    {"before_service_start", CONFIG_UPDATE_BEFORE_SERVICE_START},
    {"before_network_start", CONFIG_UPDATE_BEFORE_NETWORK_START},
    {"before_space_assemble", CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE},
    {"before_sysctrld_start", CONFIG_UPDATE_BEFORE_SYSCTRLD_START},
    {"all", CONFIG_UPDATE_ALL},
};

int EventCode(const char *szEvent)
{
    for (const auto &e : kEvents)
        if (strcmp(e.name, szEvent) == 0)
            return e.code;
    return 0;
}

bool EventMatches(int rowEvent, int event)
{
    return rowEvent == event || event == CONFIG_UPDATE_ALL;
}

// The decimal number at the start of the text (text that is no number reads as 0), or -1 when
// it lies outside 0 to INT_MAX: a value the int of the record cannot hold is never cut.
long long NumberInRange(const char *szText)
{
    errno = 0;
    long long n = strtoll(szText, nullptr, 10);
    return errno == ERANGE || n < 0 || n > INT_MAX ? -1 : n;
}

}  // namespace

int ConfigUpdateGetOrigInfo(const char *szVersionFile, const char *szEvent,
                            CONFIGUPDATEINFO *pInfo)
{
    if (!szVersionFile || !szEvent || !pInfo) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    int event = EventCode(szEvent);
    if (!event) {
        VLOG_ERR("bad parameters: %s", szEvent);
        return -1;
    }
    pInfo->event = event;

    char szBuild[64] = "";
    if (VLIBCFileGetKeyValue(szVersionFile, "buildnumber", szBuild, sizeof(szBuild), 0) <= 0) {
        VLOG_ERR("failed to get buildnumber from %s", szVersionFile);
        return -1;
    }
    long long build = NumberInRange(szBuild);
    if (build <= 0) {
        VLOG_ERR("bad original version number: %s, event: %s", szBuild, szEvent);
        return -1;
    }
    pInfo->buildnumber = static_cast<int>(build);

    // The fix number is only told: one that is no number the record can hold is told as
    // none, and the conversion goes by the build.
    char szFix[64] = "";
    long long fix = -1;
    if (VLIBCFileGetKeyValue(szVersionFile, "smallfixnumber", szFix, sizeof(szFix), 0) > 0 &&
        (fix = NumberInRange(szFix)) < 0)
        VLOG(LOG_WARNING, "bad original small fix number: %s, event: %s", szFix, szEvent);
    pInfo->smallfixnumber = static_cast<int>(fix);

    VLOG(LOG_INFO, "Original info before upgrade, zebversion: %d, smallfixnumber: %d, event: %s",
         pInfo->buildnumber, pInfo->smallfixnumber, szEvent);
    return 0;
}

namespace {

// What a walk found: a failing row, and a row that could not tell whether it ran before.
struct Walk {
    int ret = 0;
    bool undecided = false;
};

// Whether a named row is to run: not when the record holds it done, nor when a run cut off
// in its step already changed what the step changes (its state is no longer the one kept
// as it began), nor when the record of what this build's conversion did is lost: the step
// cannot tell whether it converted before. Keeps the row begun, with its state, before it runs.
bool ShouldRun(const CONFIGUPDATESTEP &row, updt::StepRecord &record,
               updt::StepRecord::State state, Walk &walk)
{
    if (!row.name)
        return true;
    if (state == updt::StepRecord::State::kNone) {
        walk.ret = -1;
        return false;
    }
    if (record.Done(row.name)) {
        VLOG(LOG_INFO, "%s was converted before for this build", row.name);
        return false;
    }
    if (state == updt::StepRecord::State::kLost) {
        VLOG_ERR("%s does not run: the record of what this build's conversion did is lost, and "
                 "the step cannot tell whether it converted before",
                 row.name);
        walk.undecided = true;
        return false;
    }
    char szState[128] = "";
    if (row.state && row.state(szState, sizeof(szState)) != 0) {
        VLOG_ERR("failed to read what %s converts", row.name);
        walk.ret = -1;
        return false;
    }
    std::string kept;
    if (row.state && record.Begun(row.name, kept) && kept != szState) {
        VLOG(LOG_INFO, "%s was converted by a run cut off", row.name);
        if (!record.MarkDone(row.name)) {
            VLOG_ERR("failed to record %s in %s", row.name, CONFIG_UPDATE_RECORD);
            walk.ret = -1;
        }
        return false;
    }
    if (!record.MarkBegun(row.name, szState)) {
        VLOG_ERR("failed to record %s in %s: it does not run", row.name, CONFIG_UPDATE_RECORD);
        walk.ret = -1;
        return false;
    }
    return true;
}

// Runs the row's step; the record keeps a named row done once it succeeded and what it
// changed is durable (a later run relies on it: it does not convert again).
bool RunRow(const CONFIGUPDATESTEP &row, updt::StepRecord &record)
{
    if (row.step() != 0)
        return false;
    if (!row.name)
        return true;
    sync();
    if (!record.MarkDone(row.name)) {
        VLOG_ERR("failed to record %s in %s", row.name, CONFIG_UPDATE_RECORD);
        return false;
    }
    return true;
}

}  // namespace

int ConfigUpdateRunSteps(uint32_t buildnumber, int event, const CONFIGUPDATESTEP *pTable)
{
    if (!pTable) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    updt::StepRecord record(vlib::rooted(CONFIG_UPDATE_RECORD));
    updt::StepRecord::State state = updt::StepRecord::State::kNone;
    bool loaded = false;
    Walk walk;
    for (const CONFIGUPDATESTEP *row = pTable; row->step; ++row) {
        if (!EventMatches(row->event, event))
            continue;
        if (row->threshold != 0 && buildnumber > row->threshold)
            continue;
        if (row->name && !loaded) {
            state = record.Load(buildnumber);
            loaded = true;
        }
        if (row->threshold == 0) {
            if (ShouldRun(*row, record, state, walk) && !RunRow(*row, record)) {
                VLOG_ERR("failed to update config for version: %d", static_cast<int>(buildnumber));
                walk.ret = -1;
            }
            continue;
        }
        if (!ShouldRun(*row, record, state, walk))
            continue;
        VLOG(LOG_INFO, "update config for version: %d", static_cast<int>(row->threshold));
        if (!RunRow(*row, record)) {
            VLOG_ERR("failed to exec %d", static_cast<int>(row->threshold));
            walk.ret = -1;
        }
    }
    return walk.undecided ? CONFIG_UPDATE_UNDECIDED : walk.ret;
}
