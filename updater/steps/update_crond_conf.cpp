// Two obsolete kinds of line leave the system crontab: the database vacuum runs and the
// removal of old HTML logs. The crontab is filtered under its lock into a new file
// beside it (owner and mode kept) that replaces it; a crontab that cannot be read or
// rewritten stays as it was.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "services_int.hpp"
#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/crontab.h"
#include "vlib/rewrite.hpp"

namespace {

const char *const kDropped[] = {"vacuumdb", "/bin/rm -f /var/log/*.html"};

bool IsDropped(std::string_view line)
{
    for (const char *szText : kDropped) {
        if (line.find(szText) != std::string_view::npos)
            return true;
    }
    return false;
}

/* 0 when the crontab is filtered or has nothing to drop (or is not there), -1 with the
 * error record set when it cannot be read or rewritten. */
int FilterCrontab()
{
    velm::CrontabLock lock;
    if (!lock.Held())
        return -1;
    std::string path = vlib::rooted(VELM_CRONTAB_PATH);
    steps::files::FdHolder in{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        if (errno == ENOENT)
            return 0;
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    struct stat st;
    if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    std::string kept;
    bool dropped = false;
    vlib::LineScanner scan(in.fd, st.st_size);
    std::string_view line;
    while (scan.Next(line)) {
        if (IsDropped(line))
            dropped = true;
        else
            kept.append(line);
    }
    if (scan.Failed()) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (!dropped)
        return 0;
    return steps::files::ReplaceWithText(path, st, kept);
}

}  // namespace

int UpdateCrondConf(void)
{
    int ret = steps::files::Guarded(FilterCrontab);
    if (ret != 0)
        STEP_ERR("Failed to remove vacuumdb from crontab.[0x%04X %s:%d]", STEP_ERR_ARGS);
    STEP_LOG(LOG_INFO, "%s", __func__);
    return ret == 0 ? 0 : -1;
}
