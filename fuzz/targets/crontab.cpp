// Schedule lines of the crontab: the reader over any crontab text, then the removal and
// the rewrite of the line it read. Input: the crontab, then the command text.
// Invariants: a schedule read has its hours in range, a weekday mask of 7 bits and a
// one-word command; removing it takes exactly one line and keeps the others in order;
// writing it back reads back the same schedule, a command with a '%' included.
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "velm/crontab.h"

namespace {

/* True when every line of b stands in a in the same order. */
bool Subsequence(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    size_t i = 0;
    for (const std::string &line : b) {
        while (i < a.size() && a[i] != line)
            ++i;
        if (i++ >= a.size())
            return false;
    }
    return true;
}

bool Same(const VELMSCHEDULE &a, const VELMSCHEDULE &b)
{
    return a.weekdayMask == b.weekdayMask && a.startHour == b.startHour && a.lastHour == b.lastHour &&
           a.hourInterval == b.hourInterval && a.minute == b.minute && a.runsPerDay == b.runsPerDay &&
           strcmp(a.szCommand, b.szCommand) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 2);
    std::string cmd = parts[1].substr(0, parts[1].find_first_of("\r\n"));
    if (cmd.empty() || cmd.find('\0') != std::string::npos || parts[0].find('\0') != std::string::npos)
        return 0;
    velmfuzz::Box().Mkdir("/tmp/lock");
    velmfuzz::Put(VELM_CRONTAB_PATH, parts[0]);

    VELMSCHEDULE s{};
    int rc = VELMScheduleGet(cmd.c_str(), &s);
    FUZZ_CHECK(rc >= -1 && rc <= 1, "result " + std::to_string(rc));
    if (rc != 1)
        return 0;
    FUZZ_CHECK(s.startHour >= 0 && s.startHour <= 23 && s.lastHour >= 0 && s.lastHour <= 23 &&
                   s.hourInterval >= 0 && s.hourInterval <= 23,
               "hours out of range");
    FUZZ_CHECK(s.weekdayMask >= 0 && s.weekdayMask <= 127, "weekday mask");
    FUZZ_CHECK(memchr(s.szCommand, 0, sizeof(s.szCommand)) && !strpbrk(s.szCommand, " \t\r\n"),
               "command word");

    std::vector<std::string> before = velmfuzz::Lines(velmfuzz::Box().Read(VELM_CRONTAB_PATH));
    FUZZ_CHECK(VELMScheduleRemoveNoHup(cmd.c_str()) == 0, "removal failed");
    std::vector<std::string> after = velmfuzz::Lines(velmfuzz::Box().Read(VELM_CRONTAB_PATH));
    FUZZ_CHECK(after.size() + 1 == before.size() && Subsequence(before, after), "removal took other lines");

    /* The read schedule written again under a plain command reads back the same. */
    VELMSCHEDULE w = s;
    snprintf(w.szCommand, sizeof(w.szCommand), "%s", "/fuzz/cmd");
    if (w.lastHour >= w.startHour && w.minute <= 59 && (w.weekdayMask & 127)) {
        velmfuzz::Put(VELM_CRONTAB_PATH, "");
        FUZZ_CHECK(VELMScheduleSetNoHup(&w, 0) == 0, "rewrite failed");
        VELMSCHEDULE back{};
        FUZZ_CHECK(VELMScheduleGet("/fuzz/cmd", &back) == 1, "rewritten line not read");
        if (w.startHour == w.lastHour || w.hourInterval == 0) {
            w.lastHour = w.startHour;  // one run a day is written as a single hour
            w.hourInterval = 0;
            w.runsPerDay = 1;
        }
        FUZZ_CHECK(Same(back, w), "rewritten schedule differs");
        /* A '%' in the command is written as cron reads it and comes back as given. */
        snprintf(w.szCommand, sizeof(w.szCommand), "%s", "/fuzz/cmd%x");
        velmfuzz::Put(VELM_CRONTAB_PATH, "");
        FUZZ_CHECK(VELMScheduleSetNoHup(&w, 0) == 0, "rewrite with a percent failed");
        FUZZ_CHECK(VELMScheduleGet("/fuzz/cmd%x", &back) == 1 && strcmp(back.szCommand, w.szCommand) == 0,
                   "command with a percent not read back");
    }
    return 0;
}
