#include <sys/stat.h>

#include <new>
#include <string>

#include "copy_int.hpp"
#include "velm/ea.h"
#include "vlib/log.h"
#include "vlib/proc_run.hpp"

int VELMCopyFileCopy(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs)
{
    if (!szSrc || !szDst || !*szSrc || !*szDst) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    mode_t saved = umask(0);
    std::string dst = szDst;
    int rc = -1;
    try {
        rc = velm::copy::CopyFileCopy(szSrc, szDst, pArgs, -1, 1, &dst);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    umask(saved);
    if (rc != 0 || !pArgs)
        return rc;
    // A moved source is gone: there is no archive bit left to clear.
    if (pArgs->blCleanArchiveBit && !pArgs->blMove)
        VELMBackupCleanFileArchiveBit(szSrc);
    if (pArgs->blEnforceAclInherit &&
        vlib::RunRooted(VELM_EA_ACLTOOL, "-enforce-inherit", dst.c_str()) != 0)
        VLOG_ERR("Failed to enforce ACL inheritance into [%s]", dst.c_str());
    return 0;
}
