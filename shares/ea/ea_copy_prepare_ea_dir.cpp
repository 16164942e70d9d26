#include <string.h>
#include <sys/stat.h>

#include "ea_int.hpp"
#include "vlib/log.h"

int EACopyPrepareEADir(int type, const char *szPath, char *szBuf, int cbBuf)
{
    if (!szPath || !szBuf || cbBuf < 1)
        return -1;
    if (VELMEADirPath(type, szPath, szBuf, cbBuf) != 0) {
        VLOG_ERR("Failed to get EA path of %s.\n", szPath);
        return -1;
    }
    struct stat st;
    if (lstat(szBuf, &st) != 0)
        return VELMEAMkdir(type == VELM_EA_TYPE_FILEDIR, szBuf);
    if (type == VELM_EA_TYPE_EADIR)
        return S_ISDIR(st.st_mode) ? 0 : VELMEAMkdir(0, szBuf);
    // An existing per-file directory is replaced by an empty one.
    if (velm::ea::RunTool("/bin/rm", "-rf", szBuf) < 0) {
        VLOG_ERR("Failed to rm -rf %s.\n", szBuf);
        return -1;
    }
    return VELMEAMkdir(0, szBuf);
}
