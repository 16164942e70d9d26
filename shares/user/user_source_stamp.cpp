// What an account file is at one moment: a cache build stamps each source before it reads it,
// and keeps the source's time only when the source is still what it read.
#include <sys/stat.h>
#include <time.h>

#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

namespace velm {

namespace {

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

SourceStamp StampSource(const char *szSource)
{
    SourceStamp s;
    s.path = vlib::rooted(szSource);
    s.ok = stat(s.path.c_str(), &s.st) == 0;
    return s;
}

int KeepSourceTimes(const std::vector<std::pair<VLIB_BDB *, SourceStamp>> &built)
{
    const time_t now = time(nullptr);
    for (const auto &b : built) {
        struct stat st;
        // A change during the build, or later in the second the source's time names (which
        // would keep that time), must make the next open build again.
        bool steady = b.second.ok && stat(b.second.path.c_str(), &st) == 0 &&
                      SameFile(st, b.second.st) && st.st_mtime < now;
        if (steady)
            continue;
        VLIBCLog(LOG_NOTICE, "%s changed while the account cache was built from it: it is built "
                             "again at the next open", b.second.path.c_str());
        if (VLIBCBdbConfSyncTimeSet(b.first, 0) != 0) {
            VLOG_ERR("VLIBCBdbConfSyncTimeSet() failed!! velmerr=0x%04X", VLIBCErrGet());
            return -1;
        }
    }
    return 0;
}

}  // namespace velm
