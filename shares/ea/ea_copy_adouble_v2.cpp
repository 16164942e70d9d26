/*
 * Rebuilds an AppleDouble file as one with exactly two entries, FinderInfo and resource fork, at
 * fixed offsets. AdoubleV2From checks that the source may be read, then has ReplaceAt call back
 * with the descriptor of a new file, on which Copy::Run works. Run writes header, descriptors,
 * FinderInfo and fork in that order and gives a negative code on failure. The code travels through
 * rc, since the callback itself can only answer true or false.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "ea_int.hpp"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

const char kBlankFork[] = "This resource fork intentionally left blank   ";
// 26 bytes of header and two 12-byte descriptors end at 50, and 32 bytes of FinderInfo after them
// put the fork at 82.
const uint32_t kFinderInfoAt = 50;
const uint32_t kForkAt = 82;

int IoCode(bool writing)
{
    if (errno == EIO)
        return -13;
    return writing && errno == ENOSPC ? -9 : -5;
}

struct Copy {
    const char *szSrc;
    const char *szDst;
    int src;
    int dst;
    uint64_t srcSize;

    int ReadFail(const char *what, ssize_t got, size_t want)
    {
        // A short read sets no errno, so it counts as 0 and ends as -5 rather than as some earlier
        // error.
        int err = got < 0 ? errno : 0;
        VLIBCLog(LOG_ERR, "%s:%d(%s) failed to read %s, cRead=%d, cToRead=%d, reason=%s.\n", VLIB_SRC_FILE,
                 __LINE__, "EACopyAdoubleV2", what, (int)got, (int)want, strerror(err));
        errno = err;
        return err == EIO ? -13 : -5;
    }
    int WriteFail()
    {
        // Saved because logging may change errno, which IoCode reads afterwards to choose the
        // code.
        int err = errno;
        VLIBCLog(LOG_ERR, "%s:%d(%s) failed to write to %s, reason=%s.\n", VLIB_SRC_FILE, __LINE__,
                 "EACopyAdoubleV2", szDst, strerror(err));
        errno = err;
        return IoCode(true);
    }
    int Put(const void *p, size_t cb, off_t at) { return WriteAt(dst, p, cb, at) ? 0 : WriteFail(); }

    // Copies length bytes of the source at from to the destination at to, in chunks.
    int Move(uint64_t from, uint64_t length, off_t to)
    {
        char buf[16384];
        // A fork of 40000 bytes goes in chunks of 16384, 16384 and 7232. A chunk that comes up
        // short fails the copy.
        for (uint64_t done = 0; done < length;) {
            size_t cb = (size_t)std::min<uint64_t>(sizeof(buf), length - done);
            ssize_t got = ReadAt(src, buf, cb, (off_t)(from + done));
            if (got != (ssize_t)cb)
                return ReadFail(szSrc, got, cb);
            if (int rc = Put(buf, cb, to + (off_t)done))
                return rc;
            done += cb;
        }
        return 0;
    }

    int Run()
    {
        uint8_t header[VELM_AD_HEADER_SIZE];
        ssize_t got = ReadAt(src, header, sizeof(header), 0);
        if (got != (ssize_t)sizeof(header))
            return ReadFail(szSrc, got, sizeof(header));
        // Taken before the same buffer becomes the output header with a count of 2; the source's
        // count still sizes the descriptor read below.
        size_t count = Be16(header + 24);
        PutBe32(header + 4, VELM_AD_VERSION2);
        PutBe16(header + 24, 2);
        if (int rc = Put(header, sizeof(header), 0))
            return rc;

        std::vector<uint8_t> descs(count * VELM_AD_DESC_SIZE);
        got = ReadAt(src, descs.data(), descs.size(), VELM_AD_HEADER_SIZE);
        if (got != (ssize_t)descs.size())
            return ReadFail(szSrc, got, descs.size());
        bool haveFi = false, haveFork = false;
        uint32_t fiLen = 0, forkLen = 0;
        for (size_t i = 0; i < count; i++) {
            const uint8_t *d = descs.data() + i * VELM_AD_DESC_SIZE;
            uint32_t id = Be32(d);
            // Takes the first entry of each id and passes over repeats and other ids. The count is
            // tested only once a wanted entry turns up.
            if ((id != VELM_AD_ID_FINDERINFO || haveFi) && (id != VELM_AD_ID_RFORK || haveFork))
                continue;
            if (count != 2 && count != 13)
                return -5;
            if (id == VELM_AD_ID_FINDERINFO) {
                haveFi = true;
                fiLen = Be32(d + 8);
                continue;
            }
            haveFork = true;
            forkLen = Be32(d + 8);
            char blank[sizeof(kBlankFork) - 1];
            // The text starts 16 bytes into the fork and is 46 long, so the fork must be longer
            // than 62 bytes to be looked at. A fork that holds it is written as an empty one.
            if (forkLen > 62 && ReadAt(src, blank, sizeof(blank), (off_t)Be32(d + 4) + 16) == (ssize_t)sizeof(blank) &&
                memcmp(blank, kBlankFork, sizeof(blank)) == 0)
                forkLen = 0;
        }
        // Both descriptors are always written, FinderInfo first: a missing FinderInfo
        // stays 32 zero bytes and a missing fork has length 0.
        uint8_t out[2 * VELM_AD_DESC_SIZE];
        PutBe32(out, VELM_AD_ID_FINDERINFO);
        PutBe32(out + 4, kFinderInfoAt);
        PutBe32(out + 8, VELM_AD_FINDERINFO_SIZE);
        PutBe32(out + 12, VELM_AD_ID_RFORK);
        PutBe32(out + 16, kForkAt);
        PutBe32(out + 20, forkLen);
        if (int rc = Put(out, sizeof(out), VELM_AD_HEADER_SIZE))
            return rc;

        uint32_t fiOff = 50, forkOff = 82;
        EAGetEntriesBuf(src, &fiOff, &forkOff);
        // Added in 64 bits: offset 82 with length 0xFFFFFFFF would wrap to 81 in 32 bits and pass.
        if ((uint64_t)forkOff + forkLen > srcSize)
            return -5;
        uint8_t finderInfo[VELM_AD_FINDERINFO_SIZE] = {0};
        // A FinderInfo of 16 bytes leaves the other 16 zero, and one longer than 32 is cut.
        size_t cbFi = haveFi ? std::min<uint32_t>(fiLen, VELM_AD_FINDERINFO_SIZE) : 0;
        got = cbFi ? ReadAt(src, finderInfo, cbFi, fiOff) : 0;
        if (got != (ssize_t)cbFi)
            return ReadFail(szSrc, got, cbFi);
        if (int rc = Put(finderInfo, sizeof(finderInfo), kFinderInfoAt))
            return rc;
        if (int rc = Move(forkOff, forkLen, kForkAt))
            return rc;
        if (ftruncate(dst, (off_t)kForkAt + forkLen) != 0)
            return WriteFail();
        if (fchmod(dst, 0777) != 0)
            return errno == EIO ? -13 : -14;
        return 0;
    }
};

}  // namespace

/* The destination is written anew beside its name and renamed over it once whole: a link, a
 * FIFO or a file of two names planted at the name is refused and never written through, and
 * a failed copy leaves no partial destination. */
int velm::ea::AdoubleV2From(int src, const char *szSrc, const char *szDst, uid_t owner)
{
    struct stat st;
    if (fstat(src, &st) != 0)
        return -5;
    if (!MayReadInto(st, owner, szSrc))
        return -2;
    std::string leaf;
    Fd dir(WalkPathParent(szDst, leaf));
    // Stays -2 when the folder does not open or ReplaceAt fails before it calls back; wrote tells
    // that case from a failed copy.
    int rc = -2;
    bool wrote = false;
    int placed = -1;
    if (dir.Ok()) {
        placed = ReplaceAt(dir.Get(), leaf, 0777, false, [&](int dst) {
            wrote = true;
            Copy copy{szSrc, szDst, src, dst, (uint64_t)st.st_size};
            // Caught inside the callback, so that ReplaceAt gets a false and no exception passes
            // through it.
            try {
                rc = copy.Run();
            } catch (...) {
                rc = -5;
            }
            return rc == 0;
        });
    }
    if (!wrote)
        VLIBCLog(LOG_ERR, "%s:%d(%s) failed to open %s, reason=%s.\n", VLIB_SRC_FILE, __LINE__,
                 "EACopyAdoubleV2", szDst, strerror(errno));
    // Run succeeded but the file was not put in place, so its 0 must not reach the caller.
    if (placed != 0 && rc == 0)
        rc = errno == EIO ? -13 : -5;
    return rc;
}

int EACopyAdoubleV2(const char *szSrc, const char *szDst, int mode)
{
    (void)mode;
    if (!szSrc || !szDst)
        return -1;
    try {
        // Size and version are not looked at first, as EntryCopy does: a missing source returns 0,
        // but an empty one fails at Run's header read with -5.
        Fd src(WalkPath(szSrc, O_RDONLY));
        if (!src.Ok()) {
            if (errno == ENOENT)
                return 0;
            VLIBCLog(LOG_ERR, "%s:%d(%s) failed to open %s, reason=%s.\n", VLIB_SRC_FILE, __LINE__,
                     "EACopyAdoubleV2", szSrc, strerror(errno));
            return -2;
        }
        return AdoubleV2From(src.Get(), szSrc, szDst, (uid_t)-1);
    } catch (...) {
        return -5;
    }
}
