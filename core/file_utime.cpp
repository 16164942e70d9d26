// Sets access and modification times (utimensat) and the creation time (VELMUtime).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/ctime.h"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"

// A refused or unsupported call gives VLIB_ERR_REFUSED; any other errno, ENOENT for instance,
// gives VLIB_ERR_PARSE.
static int FailCode(int err)
{
    return err == EPERM || err == EACCES || err == ENOSYS ? VLIB_ERR_REFUSED : VLIB_ERR_PARSE;
}

// pTime holds access, modification and creation time in that order, so VELM_UTIME_CREATE needs
// three entries even when used alone. If the creation step fails, times set by the first step stay
// changed.
int VLIBCFileUTime(const char *szFilePath, int flags, const struct timespec *pTime)
{
    VLIB_CHECK_ARG(((void *)0) != szFilePath, -1);
    if (flags & VELM_UTIME_CREATE)
        VLIB_CHECK_ARG(((void *)0) != pTime, -1);
    // A null pTime is allowed here: utimensat then sets both times to now.
    if (flags & VELM_UTIME_ACCESS_MODIFY) {
        int at = (flags & VELM_UTIME_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
        if (utimensat(AT_FDCWD, szFilePath, pTime, at) != 0) {
            // Saved first, since logging may change errno.
            int err = errno;
            if (flags & VELM_UTIME_LOG)
                VLOG_ERR("failed to __NR_utimensat [%s], err: %m", szFilePath);
            VLIB_ERR(FailCode(err));
            return -1;
        }
    }
    if (flags & VELM_UTIME_CREATE) {
        if (VELMUtime(szFilePath, &pTime[2]) != 0) {
            int err = errno;
            if (flags & VELM_UTIME_LOG)
                VLOG_ERR("failed to VELMUtime [%s], err: %m", szFilePath);
            VLIB_ERR(FailCode(err));
            return -1;
        }
    }
    return 0;
}
