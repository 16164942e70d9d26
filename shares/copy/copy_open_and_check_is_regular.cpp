#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "ea/ea_int.hpp"
#include "platform/fattr.h"
#include "velm/copy.h"
#include "vlib/log.h"

int VELMCopyOpenAndCheckIsRegular(const char *szPath, int flags, mode_t mode, struct stat *pSt,
                                  VELMSTAT *pExt)
{
    if (!szPath || (!pSt && !pExt)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The path lies in a share: it is walked with no link at any component and a FIFO in
    // the file's place is never waited on.
    int fd = velm::ea::WalkPath(szPath, flags, mode);
    if (fd < 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    mode_t type = 0;
    bool ok = true;
    if (pSt) {
        ok = fstat(fd, pSt) == 0;
        type = pSt->st_mode;
    }
    if (ok && pExt) {
        ok = VLIBCFileFStat(fd, VELMST_BASIC | VELMST_ATTR | VELMST_CRTIME, pExt) == 0;
        type = pExt->st_mode;
    }
    if (!ok)
        VLOG_ERR("stat src: [%s] [(%d)%m]", szPath, errno);
    if (!ok || !S_ISREG(type)) {
        close(fd);
        return -1;
    }
    return fd;
}
