// The data are moved by the kernel (copy_file_range) where it can; where it refuses (other
// file systems, descriptors that are not regular files, an append-only destination, a file
// whose size it does not know) the rest goes through a buffer, whose read and write give the
// error codes. Either way each chunk of at most 8 MiB is reported and cancel is asked before it.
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

struct FdCopy {
    FdCopy(int src, int dst, uint64_t cb, VELM_COPY_PROGRESS progress, VELM_COPY_CANCEL cancel)
        : fdSrc(src), fdDst(dst), total(cb), pfnProgress(progress), pfnCancel(cancel)
    {
    }
    int fdSrc, fdDst;
    uint64_t total, done = 0;
    VELM_COPY_PROGRESS pfnProgress;
    VELM_COPY_CANCEL pfnCancel;
    bool direct = true;  // until the kernel refuses copy_file_range once
    std::unique_ptr<char[]> buf;
    size_t cbBuf = 0;

    /* One chunk through a buffer sized to it (a small file never takes 8 MiB): the bytes
     * moved, 0 at the end of the source, or -1 with the code set. */
    ssize_t Buffered(size_t want)
    {
        if (!buf) {
            buf.reset(new (std::nothrow) char[want]);
            if (!buf) {
                VLIB_ERR(VLIB_ERR_NO_MEMORY);
                return -1;
            }
            cbBuf = want;
        }
        want = want < cbBuf ? want : cbBuf;
        ssize_t n;
        do
            n = read(fdSrc, buf.get(), want);
        while (n < 0 && errno == EINTR);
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
        return n;
    }

    /* One chunk by the kernel; where it copies nothing or fails, the chunk is tried again
     * through the buffer, which tells a true end or error from a refusal. */
    ssize_t Chunk(size_t want)
    {
        while (direct) {
            ssize_t n = copy_file_range(fdSrc, nullptr, fdDst, nullptr, want, 0);
            if (n > 0)
                return n;
            if (n < 0 && errno == EINTR)
                continue;
            direct = false;
        }
        return Buffered(want);
    }

    int Run()
    {
        while (done < total) {
            if (pfnCancel && pfnCancel()) {
                VLIB_ERR(VELM_ERR_COPY_CANCELLED);
                return -1;
            }
            size_t want = total - done < kChunk ? (size_t)(total - done) : kChunk;
            ssize_t n = Chunk(want);
            if (n <= 0)
                return (int)n;
            done += (uint64_t)n;
            if (pfnProgress)
                pfnProgress((uint64_t)n, done);
        }
        return 0;
    }
};

}  // namespace

int VELMCopyFileCopyFd(int fdSrc, int fdDst, uint64_t cbBytes, VELM_COPY_PROGRESS pfnProgress,
                       VELM_COPY_CANCEL pfnCancel)
{
    if (fdSrc < 0 || fdDst < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    FdCopy job(fdSrc, fdDst, cbBytes, pfnProgress, pfnCancel);
    return job.Run();
}
