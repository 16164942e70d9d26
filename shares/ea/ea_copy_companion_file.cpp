#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/log.h"

using namespace velm::ea;

// Both companions are reached through their "@eaDir" folders held open: a link planted at
// either name is never followed.
int EACopyCompanionFile(const char *szSrc, const char *szDst, const char *szSuffix, int blMove)
{
    if (!szSrc || !szDst || !szSuffix)
        return -1;
    char src[4095], dst[4095];
    if (VELMEAPath(VELM_EA_TYPE_EADIR, szSrc, szSuffix, src, sizeof(src)) != 0 ||
        VELMEAPath(VELM_EA_TYPE_EADIR, szDst, szSuffix, dst, sizeof(dst)) != 0)
        return -1;
    try {
        std::string srcName = SplitPath(src).name, dstName = SplitPath(dst).name;
        CompanionDir from, to;
        int there = from.Open(szSrc, false);
        struct stat st;
        // Nothing to copy is no failure; a copy that ran must have succeeded.
        if (there <= 0 || !from.StatAt(srcName, st))
            return there < 0 ? -1 : 0;
        if (to.Open(szDst, true) != 1)
            return -1;
        // Only the file's own companion is read into the copy root makes.
        if (CopyAt(from, srcName, to, dstName, OwnerOf(szSrc)) != 0) {
            VLOG_ERR("[0x%04X %s:%d]Failed to cp -f %s %s. %m", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet(),
                     src, dst);
            return -1;
        }
        if (blMove && unlinkat(from.DirFd(), srcName.c_str(), 0) != 0 && errno != ENOENT) {
            VLIB_ERR(VLIB_ERR_CHILD);
            return -1;
        }
        return 0;
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
