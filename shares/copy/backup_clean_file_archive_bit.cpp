#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/fattr.h"
#include "velm/copy.h"
#include "vlib/log.h"

int VELMBackupCleanFileArchiveBit(const char *szFile)
{
    VLIB_CHECK_ARG(((void *)0) != szFile, -1);
    int fd = open(szFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        VLOG_ERR("open() failed!! szFile=[%s], errno=[%d/%m]", szFile, errno);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    PLATFileAttrCtl(fd, F_CLRSMB_ARCHIVE);
    close(fd);
    return 0;
}
