// Lock files of their own under /tmp/lock/, taken exclusively: the crontab's around
// every rewrite.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "services_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {
const char kLockDir[] = "/tmp/lock";
const char kCrontabLockFile[] = "/tmp/lock/lock_crontab";
}  // namespace

velm::CrontabLock::CrontabLock() : NamedFlock(kCrontabLockFile, "crontab") {}

velm::NamedFlock::NamedFlock(const char *szLockFile, const char *szWhat)
{
    try {
        std::string dir = vlib::rooted(kLockDir);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            VLOG_ERR("cannot make %s, errno=%d", kLockDir, errno);
            VLIB_ERR(VLIB_ERR_LOCK_BUSY);
            return;
        }
        int fd = open(vlib::rooted(szLockFile).c_str(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            VLOG_ERR("cannot open the %s lock, errno=%d", szWhat, errno);
            VLIB_ERR(VLIB_ERR_LOCK_BUSY);
            return;
        }
        int rc;
        while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            VLOG_ERR("cannot lock the %s, errno=%d", szWhat, errno);
            VLIB_ERR(VLIB_ERR_LOCK_BUSY);
            close(fd);
            return;
        }
        fd_ = fd;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
}

velm::NamedFlock::~NamedFlock()
{
    if (fd_ >= 0)
        close(fd_);  // closing the only descriptor releases the flock
}
