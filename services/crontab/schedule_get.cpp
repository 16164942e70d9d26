/*
 * Looks up a command's schedule in the crontab and returns 1 when found, 0 when there is none and
 * -1 on an error. Matching lines are tried in file order: the first one understood wins, a foreign
 * one is passed over, and a malformed one ends the search.
 */
#include <errno.h>
#include <syslog.h>

#include <string>

#include "crontab_int.hpp"
#include "services_int.hpp"
#include "vlib/linefile.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

static int ScheduleGet(const char *szCommand, PVELMSCHEDULE pSchedule)
{
    vlib::FilePtr in(fopen(vlib::rooted(VELM_CRONTAB_PATH).c_str(), "re"));
    // A missing crontab is no error: the loop is skipped and the result is 0, not found.
    if (!in && errno != ENOENT) {
        VLIB_ERR(VLIB_ERR_OPEN);
        VLIBCLog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab", __func__, __LINE__);
        return -1;
    }
    std::string line;
    while (in && vlib::ReadLine(in.get(), line)) {
        if (!velm::CronLineHolds(line.c_str(), szCommand))
            continue;
        if (line.back() == '\n')
            line.pop_back();
        // The limit counts the text without its line end: 1023 characters pass, as
        // ScheduleLineBuild writes them.
        if (line.size() >= 1024) {
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            VLIBCLog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab", __func__,
                     __LINE__);
            return -1;
        }
        // Parsed into a local record, so the caller's stays untouched unless 1 is returned.
        VELMSCHEDULE read{};
        switch (velm::ScheduleLineRead(line, &read, false)) {
        case velm::ScheduleRead::Understood:
            *pSchedule = read;
            return 1;
        case velm::ScheduleRead::Error:
            return -1;
        case velm::ScheduleRead::Foreign:
            VLIBCLog(LOG_INFO, "%s(%d): passed over a crontab line in a form not read here: %s",
                     __func__, __LINE__, line.c_str());
            break;
        }
    }
    // Tells a failed read from the end of the file, so it is not reported as not found.
    if (in && ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        VLIBCLog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab", __func__, __LINE__);
        return -1;
    }
    VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return 0;
}

int VELMScheduleGet(const char *szCommand, PVELMSCHEDULE pSchedule)
{
    if (!velm::CronTextUsable(szCommand) || !pSchedule) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return ScheduleGet(szCommand, pSchedule); });
}
