/*
 * Copies a range of a file to another offset of the same file, chunk by chunk through a stack
 * buffer. The caller chooses the direction: backwards for a move up, forwards for a move down. End
 * of file stops the copy and still returns 0, while a read or write error gives a negative code
 * from FailCode.
 */
#include <errno.h>
#include <string.h>

#include <algorithm>

#include "ea_int.hpp"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

// Picks the code from errno, so errno must still be that of the failed call. A full disk has a
// code of its own only when writing.
int FailCode(bool writing)
{
    if (errno == EIO)
        return -13;
    return writing && errno == ENOSPC ? -9 : -5;
}

}  // namespace

int EASMoveRFork(int fd, uint64_t length, int64_t dstOffset, int64_t srcOffset, int blBackward)
{
    static const size_t kChunk = 16384;
    char buf[kChunk];
    uint64_t done = 0;
    while (done < length) {
        // With a length of 40000 the backward chunks start at 23616, 7232 and 0, the last one
        // being 7232 bytes; forwards they start at 0, 16384 and 32768.
        size_t cb = (size_t)std::min<uint64_t>(kChunk, length - done);
        // Backwards the chunks are taken from the end, so that an overlapping move up
        // never overwrites bytes it has still to read.
        uint64_t at = blBackward ? length - done - cb : done;
        ssize_t got = ReadAt(fd, buf, cb, (off_t)(srcOffset + (int64_t)at));
        if (got < 0) {
            // Logging may change errno, which FailCode and the caller still need.
            int saved = errno;
            VLIBCLog(LOG_ERR, "%s:%d(%s) failed to read, cRead=%d, cToRead=%d, reason=%s.\n",
                     VLIB_SRC_FILE, __LINE__, "EASMoveRFork", (int)got, (int)cb, strerror(saved));
            errno = saved;
            return FailCode(false);
        }
        if (got == 0)
            return 0;
        if (!WriteAt(fd, buf, (size_t)got, (off_t)(dstOffset + (int64_t)at))) {
            int saved = errno;
            VLIBCLog(LOG_ERR, "%s:%d(%s) failed to write, reason=%s.\n", VLIB_SRC_FILE, __LINE__,
                     "EASMoveRFork", strerror(saved));
            errno = saved;
            return FailCode(true);
        }
        done += (uint64_t)got;
        if ((size_t)got < cb)
            return 0;
    }
    return 0;
}
