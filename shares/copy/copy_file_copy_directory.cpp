#include <limits.h>
#include <stdlib.h>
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

/* Whether the destination would lie inside the source tree (a copy without end). */
static bool IntoItself(const char *szSrc, const char *szDst)
{
    char src[PATH_MAX], parent[PATH_MAX];
    if (!realpath(szSrc, src) || !realpath(velm::copy::ParentOf(szDst).c_str(), parent))
        return false;
    size_t n = strlen(src);
    return strncmp(parent, src, n) == 0 && (parent[n] == '\0' || parent[n] == '/' || n == 1);
}

int velm::copy::CopyDirectoryByRules(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs, bool whole)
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
        if (IntoItself(szSrc, szDst)) {
            VLOG_ERR("cannot copy [%s] into itself [%s]", szSrc, szDst);
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        // Both ends are reached through their folders walked with no link at any component.
        vlib::UniqueFd srcHolder, dstHolder;
        velm::copy::At src, dst;
        if (!velm::copy::AtPath(szSrc, srcHolder, src) || !velm::copy::AtPath(szDst, dstHolder, dst))
            return -1;
        mode_t saved = umask(0);
        velm::copy::SpecialPassedOverTake();
        // A move and a whole copy keep second names; a copy makes every name a file of its own.
        velm::copy::Links links;
        const bool keepLinks = whole || velm::copy::Args(pArgs).blMove;
        int rc = velm::copy::CopyDirectoryRecursive(src, dst, pArgs, srcType, dstType, BelowShare(szSrc),
                                                    whole ? velm::copy::Rules::kWholeTop : velm::copy::Rules::kCopy,
                                                    keepLinks ? &links : nullptr);
        umask(saved);
        velm::copy::SavedError err;
        err.Take();
        VLIBCLog(LOG_INFO, "%s:%d copy of [%s] to [%s] %s, %d special files passed over", VLIB_SRC_FILE, __LINE__,
                 szSrc, szDst, rc == 0 ? "done" : "failed", velm::copy::SpecialPassedOverTake());
        if (rc != 0)
            err.Restore();
        return rc;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}

int VELMCopyFileCopyDirectory(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs)
{
    return velm::copy::CopyDirectoryByRules(szSrc, szDst, pArgs, false);
}
