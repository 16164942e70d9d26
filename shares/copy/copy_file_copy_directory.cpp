#include <string.h>
#include <sys/stat.h>

#include <string>

#include "copy_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

/* A path below a share: "/volume..." with a volume, a share and more. */
static int BelowShare(const char *szPath)
{
    std::string path = vlib::SysPath(szPath);
    if (path.compare(0, 7, "/volume") != 0)
        return 0;
    int parts = 0;
    for (size_t i = 0; i < path.size(); i++)
        if (path[i] != '/' && (i == 0 || path[i - 1] == '/'))
            parts++;
    return parts >= 3;
}

int VELMCopyFileCopyDirectory(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs)
{
    if (!szSrc || !szDst || !*szSrc || !*szDst) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        int srcType = velm::copy::FsTypeOf(szSrc);
        int dstType = srcType < 0 ? -1 : velm::copy::FsTypeOf(velm::copy::ParentOf(szDst));
        if (dstType < 0)
            return -1;
        mode_t saved = umask(0);
        int rc = velm::copy::CopyDirectoryRecursive(szSrc, szDst, pArgs, srcType, dstType,
                                                    BelowShare(szSrc));
        umask(saved);
        return rc;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
