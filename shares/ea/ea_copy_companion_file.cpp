#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/log.h"

using namespace velm::ea;

int EACopyCompanionFile(const char *szSrc, const char *szDst, const char *szSuffix, int blMove)
{
    if (!szSrc || !szDst || !szSuffix)
        return -1;
    char src[4095], dst[4095], dir[4096];
    if (VELMEAPath(VELM_EA_TYPE_EADIR, szSrc, szSuffix, src, sizeof(src)) != 0 ||
        VELMEAPath(VELM_EA_TYPE_EADIR, szDst, szSuffix, dst, sizeof(dst)) != 0)
        return -1;
    // Nothing to copy is no failure; a copy that ran must have succeeded.
    struct stat st;
    if (lstat(src, &st) != 0)
        return 0;
    if (EACopyPrepareEADir(VELM_EA_TYPE_EADIR, szDst, dir, sizeof(dir)) != 0)
        return -1;
    if (RunTool("/bin/cp", "-f", src, dst) != 0) {
        VLOG_ERR("[0x%04X %s:%d]Failed to cp -f %s %s. %m", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet(), src,
                 dst);
        return -1;
    }
    if (blMove && unlink(src) != 0 && errno != ENOENT) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}
