#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "mtd_sim.hpp"

// Flash programming only clears bits: what a write leaves is the old bytes AND the new
// ones, so a write over bytes that were not erased reads back wrong.
static ssize_t SimWrite(PLAT_MTD *mtd, const void *pBuf, size_t cb, off_t at)
{
    struct stat st;
    if (fstat(mtd->fd, &st) != 0)
        return platsim::Fail(EIO);
    if (platsim::IsLocked(mtd))
        return platsim::Fail(EPERM);
    if (at >= st.st_size)
        return platsim::Fail(ENOSPC);
    size_t n = (size_t)std::min<off_t>((off_t)cb, st.st_size - at);
    std::vector<unsigned char> cells(n);
    if (pread(mtd->fd, cells.data(), n, at) != (ssize_t)n)
        return platsim::Fail(EIO);
    const unsigned char *src = static_cast<const unsigned char *>(pBuf);
    for (size_t i = 0; i < n; ++i)
        cells[i] &= src[i];
    if (n > 0 && platsim::FaultCorrupt(mtd->name))
        cells[0] = (unsigned char)~src[0];
    if (pwrite(mtd->fd, cells.data(), n, at) != (ssize_t)n)
        return platsim::Fail(EIO);
    lseek(mtd->fd, at + (off_t)n, SEEK_SET);
    return (ssize_t)n;
}

ssize_t PlatMtdWrite(PLAT_MTD *pMtd, const void *pBuf, size_t cb)
{
    if (!pMtd)
        return platsim::Fail(EBADF);
    if (!pMtd->simulated)
        return write(pMtd->fd, pBuf, cb);
    off_t at = lseek(pMtd->fd, 0, SEEK_CUR);
    char args[64];
    snprintf(args, sizeof(args), "offset=0x%llx length=%zu", (long long)at, cb);
    int err = platsim::FaultErrno(pMtd->name, "WRITE");
    ssize_t n = err ? platsim::Fail(err) : SimWrite(pMtd, pBuf, cb, at);
    err = errno;
    platsim::Journal(pMtd->name, "WRITE", args, platsim::ResultText((long)n, err));
    errno = err;
    return n;
}
