/*
 * Reads a real device through its descriptor and a simulated one from the chip, at the position
 * kept in the handle. Fault rules are applied before the read, and the outcome is journaled after
 * it.
 */
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "mtd_sim.hpp"

// A read stops at the window's end, as the driver's does.
static ssize_t SimRead(PLAT_MTD *mtd, void *pBuf, size_t cb, off_t at)
{
    platsim::Window w;
    if (!platsim::ChipPrepare() || !platsim::ChipWindow(mtd->number, w))
        return platsim::Fail(EIO);
    // Returning here also keeps the subtraction below from wrapping.
    if ((uint64_t)at >= w.size)
        return 0;
    // In a window of 0x1000 bytes, 512 bytes asked for at 0xF00 come back as 256.
    size_t n = (size_t)std::min<uint64_t>(cb, w.size - (uint64_t)at);
    if (!platsim::ChipRead(w.offset + (uint64_t)at, pBuf, n))
        return platsim::Fail(EIO);
    return (ssize_t)n;
}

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
    if (const platsim::FaultRule *cut = platsim::CutAsked(rules)) {
        if (cut->takeIn)
            platsim::ChipTakeInPart((uint64_t)cut->part);
        platsim::CutOff();
    }
    int err = platsim::FaultErrno(rules, pMtd->name, "READ");
    ssize_t n = err ? platsim::Fail(err) : SimRead(pMtd, pBuf, cb, at);
    err = errno;
    // A failed read or one at the window's end leaves the position unchanged.
    if (n > 0)
        pMtd->pos = at + n;
    platsim::Journal(pMtd->name, "READ", args, platsim::ResultText((long)n, err));
    errno = err;
    return n;
}
