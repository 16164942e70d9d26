#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "vlib/error.h"
#include "vlib/kvfile.h"

FILE *VLIBCFileTempfileOpen(char *szTemplate)
{
    if (!szTemplate) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    // Close-on-exec: no program run while the file is open keeps it.
    int fd = mkostemp(szTemplate, O_CLOEXEC);
    if (fd < 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return nullptr;
    }
    FILE *fp = fdopen(fd, "w");
    if (!fp) {
        close(fd);
        unlink(szTemplate);
        VLIB_ERR(VLIB_ERR_OPEN);
        return nullptr;
    }
    return fp;
}
