// Is the absolute path an existing directory?
#include <string.h>
#include <sys/stat.h>

#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"

int VLIBCFileCheckDir(const char *szPath)
{
    // A relative path and the one-character "/" are refused here with an error set; a path that is
    // merely missing gives 0 without one.
    if (!szPath || strlen(szPath) < 2 || szPath[0] != '/') {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Parameters error. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return 0;
    }
    struct stat st;
    return stat(szPath, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
