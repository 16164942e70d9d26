#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include "mtd_sim.hpp"

ssize_t PlatMtdRead(PLAT_MTD *pMtd, void *pBuf, size_t cb)
{
    if (!pMtd)
        return platsim::Fail(EBADF);
    if (!pMtd->simulated)
        return read(pMtd->fd, pBuf, cb);
    off_t at = pMtd->pos;
    char args[64];
    snprintf(args, sizeof(args), "offset=0x%llx length=%zu", (long long)at, cb);
    const platsim::FaultRules rules = platsim::LoadFaultRules();
    platsim::KillIfAsked(rules);
    int err = platsim::FaultErrno(rules, pMtd->name, "READ");
    ssize_t n = err ? platsim::Fail(err) : pread(pMtd->fd, pBuf, cb, at);
    err = errno;
    if (n > 0)
        pMtd->pos = at + n;
    platsim::Journal(pMtd->name, "READ", args, platsim::ResultText((long)n, err));
    errno = err;
    return n;
}
