/*
 * Finds a free name beside a path by putting a number from 1 to 98 before the extension and
 * testing each candidate on disk. Nothing is created, so the name is free only at the moment of
 * the test.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "velm/copy.h"
#include "vlib/error.h"

/* A taken name is one that exists in any form, a dangling link included. */
static bool IsFree(const char *szPath)
{
    struct stat st;
    // A failure other than ENOENT, such as a folder that may not be searched, counts as taken.
    return lstat(szPath, &st) != 0 && errno == ENOENT;
}

int VELMCopyFileConflictNameGet(const char *szPath, char *szOut, int cbOut)
{
    if (!szPath || !*szPath || !szOut || cbOut <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string path = szPath;
    size_t slash = path.rfind('/');
    size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // The dot must lie past the name's first character: /a.b/c gives "/a.b/c (1)", .rc gives ".rc
    // (1)", and x.tar.gz gives "x.tar (1).gz".
    bool hasExt = dot != std::string::npos && dot > nameAt;
    std::string stem = hasExt ? path.substr(0, dot) : path;
    std::string ext = hasExt ? path.substr(dot + 1) : std::string();
    for (int n = 1; n <= 98; n++) {
        int len = hasExt ? snprintf(szOut, (size_t)cbOut, "%s (%d).%s", stem.c_str(), n, ext.c_str())
                         : snprintf(szOut, (size_t)cbOut, "%s (%d)", stem.c_str(), n);
        if (len < 0 || len >= cbOut) {
            szOut[0] = '\0';
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        if (IsFree(szOut))
            return 0;
    }
    VLIB_ERR(VELM_ERR_COPY_NO_FREE_NAME);
    return -1;
}
