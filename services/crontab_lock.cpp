// Lock files of their own under /tmp/lock/, taken exclusively: the crontab's around
// every rewrite, the DHCP server files'.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "services_int.hpp"
#include "vlib/changeset.h"
#include "vlib/root.h"
#include "vlib/log.h"
#include "vlib/lockdir.hpp"
#include "vlib/walk.hpp"

namespace {
const char kCrontabLockFile[] = "/tmp/lock/lock_crontab";

/* The holds of this process (a forked child inherits the count, not the flock's owner). */
struct CrontabHolds {
    pid_t pid = 0;
    int count = 0;
};
CrontabHolds gCrontabHolds;
}  // namespace

velm::CrontabLock::CrontabLock()
{
    if (gCrontabHolds.count > 0 && gCrontabHolds.pid == getpid()) {
        nested_ = true;
        ++gCrontabHolds.count;
        return;
    }
    Take(kCrontabLockFile, "crontab");
    if (!NamedFlock::Held())
        return;
    gCrontabHolds.pid = getpid();
    gCrontabHolds.count = 1;
    // A journal that cannot be read is set aside and its files left as they are. A change
    // of the power schedule put back may have sent its times to the board already.
    try {
        const int recovered = VLIBCChangeSetRecover(vlib::rooted(kCrontabJournal).c_str(), 0, 0);
        const bool notWhole = recovered < 0 && VLIBCErrGet() == VLIB_ERR_MALFORMED;
        if (recovered == 1)
            PowerOnSendAgain();
        // A kept copy that went with /tmp at a restart (0x4000) leaves the working task file
        // as start-up made it, from the persistent copy the change had left.
        if (notWhole)
            SchedWorkFileFromPersist();
        if (recovered >= 0 || notWhole)
            return;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    VLOG_ERR("cannot finish the change of the crontab cut off before [0x%04X]", VLIBCErrGet());
    Release();
    gCrontabHolds.count = 0;
    VLIB_ERR(VLIB_ERR_LOCK_BUSY);
}

velm::CrontabLock::~CrontabLock()
{
    if (Held() && gCrontabHolds.pid == getpid() && gCrontabHolds.count > 0)
        --gCrontabHolds.count;
}

velm::NestedFlock::NestedFlock(const char *szLockFile, const char *szWhat, FlockHolds &holds) : holds_(holds)
{
    if (holds_.count > 0 && holds_.pid == getpid()) {
        nested_ = true;
        ++holds_.count;
        return;
    }
    Take(szLockFile, szWhat);
    if (NamedFlock::Held()) {
        holds_.pid = getpid();
        holds_.count = 1;
    }
}

velm::NestedFlock::~NestedFlock()
{
    if (Held() && holds_.pid == getpid() && holds_.count > 0)
        --holds_.count;
}

namespace {
velm::FlockHolds gDhcpdHolds;
}  // namespace

velm::DhcpdLock::DhcpdLock() : NestedFlock("/tmp/lock/lock_dhcpd", "DHCP server files", gDhcpdHolds) {}
