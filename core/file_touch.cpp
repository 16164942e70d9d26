// Makes sure that a regular file exists at the path; an existing one is left alone. The file
// is made without emptying one that appeared in the meantime, never through a link at its
// name (which would make a file wherever the link points) and never waiting on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"

int VLIBCFileTouch(const char *szPath)
{
    if (!szPath) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBCFileExist(szPath))
        return 0;
    int fd = open(szPath, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st;
    bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0)
        close(fd);
    if (!regular) {
        VLOG_ERR("file exist: %s, errno=%m", szPath);
        return -1;
    }
    return 0;
}
