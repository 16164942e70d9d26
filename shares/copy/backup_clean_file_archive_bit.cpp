#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "ea/ea_int.hpp"
#include "platform/fattr.h"
#include "velm/copy.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

int VELMBackupCleanFileArchiveBit(const char *szFile)
{
    VLIB_CHECK_ARG(((void *)0) != szFile, -1);
    // No link at any component of the path is followed, and a FIFO is never waited on.
    int fd = velm::ea::WalkPath(szFile, O_RDONLY, 0, vlib::kWalkChange);
    if (fd < 0) {
        VLOG_ERR("open() failed!! szFile=[%s], errno=[%d/%m]", szFile, errno);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    PLATFileAttrCtl(fd, F_CLRSMB_ARCHIVE);
    close(fd);
    return 0;
}
