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
    int fd = mkstemp(szTemplate);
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
