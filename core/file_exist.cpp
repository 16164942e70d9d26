// Is there a regular file at the path (symbolic links followed)?
#include <sys/stat.h>

#include "vlib/fileutil.h"

int VLIBCFileExist(const char *szPath)
{
    struct stat st;
    return szPath && stat(szPath, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}
