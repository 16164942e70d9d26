/*
 * Removes a crontab line through the scheduler's calls and finds out whether that changed the file
 * by comparing its stat before and after: 1 when it changed, 0 when not, -1 when a stat (a missing
 * crontab too) or the removal failed.
 */
#include <sys/stat.h>

#include "step_log.hpp"
#include "step_sched.hpp"
#include "velm/crontab.h"

namespace {

// The crontab's size and change time; equal marks mean the removal wrote nothing.
bool Mark(struct stat &st)
{
    return stat(vlib::rooted(VELM_CRONTAB_PATH).c_str(), &st) == 0;
}

bool SameFile(const struct stat &a, const struct stat &b)
{
    // The inode also reveals a replacement file of equal size and time.
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

int steps::CrontabRemoveLine(const char *szText, bool reload)
{
    struct stat before, after;
    if (!Mark(before))
        return -1;
    if ((reload ? VELMScheduleRemove(szText) : VELMScheduleRemoveNoHup(szText)) < 0)
        return -1;
    if (!Mark(after))
        return -1;
    return SameFile(before, after) ? 0 : 1;
}
