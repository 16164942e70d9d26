/*
 * Tells whether an absolute path names a directory: 1 if so, 0 if it is missing or another kind of
 * file, -1 on error.
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "share_int.hpp"

int VELMShareCheckFolderState(const char *szPath)
{
    // A bare "/" has length 1 and is refused too.
    if (!szPath || strlen(szPath) <= 1 || szPath[0] != '/') {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    struct stat st;
    if (stat(szPath, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return 0;
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    return S_ISDIR(st.st_mode) ? 1 : 0;
}
