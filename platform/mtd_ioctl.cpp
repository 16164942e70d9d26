/*
 * Passes a real device's request to the kernel and answers a simulated one from the flash files.
 * Kill and cut rules are applied first, then an errno rule can take the place of the request. A
 * simulated request that returns to the caller, even an unknown one, has been journaled once.
 */
#include <errno.h>
#include <stdio.h>
#include <sys/ioctl.h>

#include "mtd_sim.hpp"

int PlatMtdIoctl(PLAT_MTD *pMtd, unsigned long request, void *pArg)
{
    if (!pMtd)
        return platsim::Fail(EBADF);
    if (!pMtd->simulated)
        return ioctl(pMtd->fd, request, pArg);
    const platsim::FaultRules rules = platsim::LoadFaultRules();
    platsim::KillIfAsked(rules);
    if (const platsim::FaultRule *cut = platsim::CutAsked(rules)) {
        platsim::CutIoctl(pMtd, request, pArg, *cut);
        platsim::CutOff();
    }
    const char *name = platsim::RequestName(request);
    if (!name) {
        char hex[24];
        snprintf(hex, sizeof(hex), "0x%lx", request);
        platsim::Journal(pMtd->name, hex, "", platsim::ResultText(-1, ENOTTY));
        return platsim::Fail(ENOTTY);
    }
    std::string args = platsim::RequestArgs(request, pArg);
    int err = platsim::FaultErrno(rules, pMtd->name, name);
    int rc = err ? platsim::Fail(err)
             : !platsim::ChipPrepare() ? platsim::Fail(EIO)
                                       : platsim::SimIoctl(pMtd, request, pArg);
    // Saved because journaling may change errno, which the caller reads after -1.
    err = errno;
    platsim::Journal(pMtd->name, name, args, platsim::ResultText(rc, err));
    errno = err;
    return rc;
}
