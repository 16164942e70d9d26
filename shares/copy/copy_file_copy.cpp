#include <fcntl.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "copy_int.hpp"
#include "ea/ea_int.hpp"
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
        // Both ends are reached through their folders walked with no link at any component.
        vlib::UniqueFd srcHolder, dstHolder;
        velm::copy::At src, to;
        if (velm::copy::AtPath(szSrc, srcHolder, src) && velm::copy::AtPath(szDst, dstHolder, to))
            rc = velm::copy::CopyFileCopy(src, to, pArgs, -1, 1, &dst);
        else
            velm::copy::ReportError(velm::copy::Args(pArgs), szSrc, VLIBCErrGet());
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    umask(saved);
    if (rc != 0 || !pArgs)
        return rc;
    // A moved source is gone: there is no archive bit left to clear.
    if (pArgs->blCleanArchiveBit && !pArgs->blMove)
        VELMBackupCleanFileArchiveBit(szSrc);
    if (pArgs->blEnforceAclInherit) {
        // The tool changes what it is given: the copy as opened again with no link at any
        // component, and refused when another name has come to stand there since (a link,
        // a FIFO, a second name of a file elsewhere).
        vlib::UniqueFd copy(velm::ea::WalkPath(dst, O_RDONLY, 0, vlib::kWalkChange));
        if (!copy.Ok() ||
            vlib::RunRooted(VELM_EA_ACLTOOL, "-enforce-inherit", vlib::FdPath(copy.Get()).c_str()) != 0)
            VLOG_ERR("Failed to enforce ACL inheritance into [%s]", dst.c_str());
    }
    return 0;
}
