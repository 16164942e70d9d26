#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "copy_int.hpp"
#include "velm/copy.h"
#include "vlib/log.h"

namespace {

constexpr size_t kChunk = 8388608;

int ReadCode(int err)
{
    if (err == EIO || err == EBADF)
        return 0x0600;
    if (err == EFAULT)
        return VLIB_ERR_ACCESS;
    VLOG_ERR("Unable to readfile, errno=%d(%s)", err, strerror(err));
    return VELM_ERR_COPY_OTHER;
}

int WriteCode(int err)
{
    switch (err) {
    case EIO:
    case EBADF: return 0x0600;
    case EFAULT: return VLIB_ERR_ACCESS;
    case ENOSPC: return VLIB_ERR_NO_SPACE;
    case EDQUOT: return 0x2400;
    default:
        VLOG_ERR("Unable to writefile, errno=%d(%s)", err, strerror(err));
        return VELM_ERR_COPY_OTHER;
    }
}

}  // namespace

int VELMCopyFileCopyFd(int fdSrc, int fdDst, uint64_t cbBytes, VELM_COPY_PROGRESS pfnProgress,
                       VELM_COPY_CANCEL pfnCancel)
{
    if (fdSrc < 0 || fdDst < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kChunk]);
    if (!buf) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    uint64_t done = 0;
    while (done < cbBytes) {
        if (pfnCancel && pfnCancel()) {
            VLIB_ERR(VELM_ERR_COPY_CANCELLED);
            return -1;
        }
        size_t want = cbBytes - done < kChunk ? (size_t)(cbBytes - done) : kChunk;
        ssize_t n = read(fdSrc, buf.get(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            VLIB_ERR(ReadCode(errno));
            return -1;
        }
        if (n == 0)
            return 0;
        ssize_t w = velm::copy::CopyWriteAll(fdDst, buf.get(), (size_t)n);
        if (w < 0) {
            VLIB_ERR(WriteCode(errno));
            return -1;
        }
        if (w < n) {
            VLIB_ERR(VELM_ERR_COPY_SHORT_WRITE);
            return -1;
        }
        done += (uint64_t)n;
        if (pfnProgress)
            pfnProgress((uint64_t)n, done);
    }
    return 0;
}
