// Makes sure that a regular file exists at the path; an existing one is left alone.
#include <stdio.h>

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
    FILE *fp = fopen(szPath, "w");
    if (!fp) {
        VLOG_ERR("file exist: %s, errno=%m", szPath);
        return -1;
    }
    fclose(fp);
    return 0;
}
