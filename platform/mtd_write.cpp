/*
 * Writes to an MTD device, through its descriptor or, when it is simulated, into the chip model.
 * For the latter PlatMtdWrite asks the fault rules for a kill, a cut and an errno in turn, lets
 * SimWrite do the work and then journals the result. The journal line must come last, because the
 * rules count the lines already there.
 */
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "mtd_sim.hpp"

// Flash programming only clears bits: what a write leaves is the old bytes AND the new
// ones, so a write over bytes that were not erased reads back wrong.
static ssize_t SimWrite(PLAT_MTD *mtd, const void *pBuf, size_t cb, off_t at,
                        const platsim::FaultRules &rules)
{
    platsim::Window w;
    if (!platsim::ChipPrepare() || !platsim::ChipWindow(mtd->number, w))
        return platsim::Fail(EIO);
    if (platsim::IsLocked(mtd))
        return platsim::Fail(EPERM);
    if ((uint64_t)at >= w.size)
        return platsim::Fail(ENOSPC);
    // A write across the window's end is shortened: 0x300 bytes at 0xF00 in a window of 0x1000
    // write 0x100.
    size_t n = (size_t)std::min<uint64_t>(cb, w.size - (uint64_t)at);
    std::unique_ptr<unsigned char[]> cells(new (std::nothrow) unsigned char[n ? n : 1]);
    if (!cells)
        return platsim::Fail(ENOMEM);
    uint64_t chipAt = w.offset + (uint64_t)at;
    if (!platsim::ChipRead(chipAt, cells.get(), n))
        return platsim::Fail(EIO);
    const unsigned char *src = static_cast<const unsigned char *>(pBuf);
    // An old byte 0xF0 and a new one 0x3C leave 0x30.
    for (size_t i = 0; i < n; ++i)
        cells[i] &= src[i];
    // The complement differs from the requested byte in each bit, so reading back shows the fault.
    if (n > 0 && platsim::FaultCorrupt(rules, mtd->name))
        cells[0] = (unsigned char)~src[0];
    if (!platsim::ChipWrite(chipAt, cells.get(), n))
        return platsim::Fail(EIO);
    mtd->pos = at + (off_t)n;
    return (ssize_t)n;
}

ssize_t PlatMtdWrite(PLAT_MTD *pMtd, const void *pBuf, size_t cb)
{
    if (!pMtd)
        return platsim::Fail(EBADF);
    if (!pMtd->simulated)
        return write(pMtd->fd, pBuf, cb);
    off_t at = pMtd->pos;
    char args[64];
    snprintf(args, sizeof(args), "offset=0x%llx length=%zu", (long long)at, cb);
    // One reading of the fault settings serves both questions of this call.
    const platsim::FaultRules rules = platsim::LoadFaultRules();
    platsim::KillIfAsked(rules);
    // A cut write leaves its first bytes on the chip but no journal line, as CutOff does not
    // return.
    if (const platsim::FaultRule *cut = platsim::CutAsked(rules)) {
        if (cut->takeIn)
            platsim::ChipTakeInPart((uint64_t)cut->part);
        else
            SimWrite(pMtd, pBuf, std::min<size_t>(cb, (size_t)cut->part), at, rules);
        platsim::CutOff();
    }
    int err = platsim::FaultErrno(rules, pMtd->name, "WRITE");
    ssize_t n = err ? platsim::Fail(err) : SimWrite(pMtd, pBuf, cb, at, rules);
    err = errno;
    platsim::Journal(pMtd->name, "WRITE", args, platsim::ResultText((long)n, err));
    errno = err;
    return n;
}
