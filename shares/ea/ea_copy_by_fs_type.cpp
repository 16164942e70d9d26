/*
 * Carries a file's extended attributes to its copy, changing their form where the two file systems
 * keep them differently. EACopyByFSType first upgrades the companions of an EXT3 source, then
 * ByKinds picks one converter by the pair of kinds. Companion files are copied as they are,
 * converted to or from a "._" file, or turned into real HFS+ attributes and back, with Xattrs
 * holding what was read from HFS+. A source with nothing to carry is a success. Only PlainCopy and
 * NativeToHfs are given blMove; after the other converters the source's companions are left to the
 * caller.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ea_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

using namespace velm::ea;

namespace {

// The kinds on which attributes are kept in a "._" file beside the file rather than in its
// "@eaDir".
bool IsAdKind(int kind)
{
    return kind == FS_TYPE_VFAT || kind == FS_TYPE_NTFS;
}

void Flush(const std::string &path)
{
    Fd fd(WalkPath(path, O_RDONLY, 0, vlib::kWalkFileOrFolder));
    if (fd.Ok())
        fsync(fd.Get());
}

// Tries both companions even if the first fails. A failed resource gives -2, which wins over the
// -1 of a failed stream, so -1 means that only the stream failed.
int PlainCopy(const char *szSrc, const char *szDst, int blMove)
{
    int ret = 0;
    if (EACopyCompanionFile(szSrc, szDst, VELM_EA_RESOURCE, blMove) != 0) {
        VLOG_ERR("[0x%04X %s:%d]Failed to cp [%s]->[%s]. %m", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet(), szSrc,
                 szDst);
        ret = -2;
    }
    if (EACopyCompanionFile(szSrc, szDst, VELM_EA_STREAM, blMove) != 0) {
        VLOG_ERR("[0x%04X %s:%d]Failed to cp [%s]->[%s]. %m", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet(), szSrc,
                 szDst);
        return ret ? ret : -1;
    }
    return ret;
}

// Attributes of the source stream (or "._") companion copied into the destination's.
int StreamInto(int fdSrc, int fdDst)
{
    // A count of 0 is a success with nothing to write; a negative one is passed on as the failure.
    int count = VELMEASAttrCountGet(fdSrc);
    if (count <= 0)
        return count;
    return VELMEASWriteToFd(fdSrc, fdDst) == 0 ? 0 : -1;
}

// The destination "._" file keeps its Finder information and fork and gains the attribute
// block; it is written anew beside its name (ReplaceAt), never through a link, a FIFO or a
// second name planted there, and a failed conversion leaves it as it was.
int NativeToAd(const char *szSrc, const char *szDst)
{
    Fd src(VELMEAOpen(VELM_EA_TYPE_EADIR, szSrc, VELM_EA_STREAM, O_RDONLY, VELM_EA_KIND_COMPANION));
    if (!src.Ok()) {
        if (errno == ENOENT)
            return 0;
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (!MayReadFd(src.Get(), OwnerOf(szSrc), VELM_EA_STREAM))
        return -1;
    // Counted before the destination is looked up, so a stream without attributes returns 0 and
    // neither creates nor rewrites a "._" file.
    int count = VELMEASAttrCountGet(src.Get());
    if (count <= 0)
        return count;
    char ad[4096];
    if (VELMEAAdPath(szDst, ad, sizeof(ad)) != 0) {
        if (errno != ENOENT)
            VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::string leaf;
    Fd dir(WalkPathParent(ad, leaf));
    if (!dir.Ok())
        return -1;
    return ReplaceAt(dir.Get(), leaf, 0777, true, [&](int out) { return StreamInto(src.Get(), out) == 0; });
}

// The attributes of the "._" file go into the destination's stream companion, written anew
// (ReplaceAt) and renamed into place only once every attribute is in it.
int AdToNative(const char *szSrc, const char *szDst)
{
    char ad[4096];
    if (VELMEAAdPath(szSrc, ad, sizeof(ad)) != 0) {
        if (errno == ENOENT)
            return 0;
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    Fd src(WalkPath(ad, O_RDONLY));
    if (!src.Ok())
        return errno == ENOENT ? 0 : -1;
    if (!MayReadFd(src.Get(), OwnerOf(szSrc), ad))
        return -1;
    int count = VELMEASAttrCountGet(src.Get());
    if (count <= 0)
        return count;
    std::string stream;
    CompanionDir ea;
    // The terms run in this order and stop at the first failure: the name must fit, then the
    // destination's stream companion is upgraded, and only then is its folder opened for the
    // rewrite.
    if (!CompanionPath(VELM_EA_TYPE_EADIR, szDst, VELM_EA_STREAM, 4096, stream) ||
        VELMEAUpgrade(szDst, VELM_EA_STREAM) < 0 || ea.Open(szDst, true) != 1) {
        if (errno != ENOENT)
            VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    return ReplaceAt(ea.DirFd(), stream.substr(stream.rfind('/') + 1), 0777, true,
                     [&](int out) { return StreamInto(src.Get(), out) == 0; });
}

// The source's attribute names and values, read as the HFS+ driver gives them.
struct Xattrs {
    // Name and value pairs. A value is binary and may hold zero bytes, so its size counts, not a
    // terminator.
    std::vector<std::pair<std::string, std::string>> items;
    // Attributes that could not be read, set or stored. The rest are still carried, and a count
    // above 0 makes the converter return -1 at the end.
    int failed = 0;
    bool stop = false;
};

// False means that the list itself could not be had. A single unreadable attribute still gives
// true and is counted in out.failed, so callers have to test both.
bool ReadXattrs(const char *szSrc, Xattrs &out)
{
    PVLIB_SZLIST list = VLIBCSzListAlloc(1024);
    if (!list) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    if (VELMEAXattrEnum(szSrc, &list) != 0) {
        VLIBCSzListFree(list);
        return false;
    }
    std::vector<char> buf(1024);
    for (int i = 0; i < list->nItem && !out.stop; i++) {
        const char *name = VLIBCSzListGet(list, i);
        int n = VELMEAXattrGet(szSrc, name, buf.data(), buf.size());
        // The value is larger than the buffer: ask for its size with no buffer, grow, and read
        // again. A value of 3000 bytes fails at 1024, reports 3000 and is read by the third call;
        // the larger buffer then serves the names that follow.
        if (n < 0 && errno == ERANGE) {
            int size = VELMEAXattrGet(szSrc, name, nullptr, 0);
            if (size > 0)
                buf.resize((size_t)size);
            n = size > 0 ? VELMEAXattrGet(szSrc, name, buf.data(), buf.size()) : -1;
            if (n < 0)
                VLOG_ERR("[0x%04X %s:%d]Fail to get EA(%s, %s). %m", VLIBCErrGet(), VLIBCErrFileGet(),
                         VLIBCErrLineGet(), szSrc, name);
        } else if (n < 0) {
            VLOG_ERR("[0x%04X %s:%d]Fail to get EA(%s). %m", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet(), name);
        }
        if (n < 0) {
            out.failed++;
            continue;
        }
        // Built with the length n, since a value may contain zero bytes and has no terminator.
        out.items.emplace_back(name, std::string(buf.data(), (size_t)n));
    }
    VLIBCSzListFree(list);
    return true;
}

// Sets what the source has and removes nothing, so attributes that only the destination has stay
// there. One that fails does not keep the others from being set.
int HfsToHfs(const char *szSrc, const char *szDst)
{
    Xattrs x;
    if (!ReadXattrs(szSrc, x))
        return -1;
    for (const auto &[name, value] : x.items)
        if (VELMEAXattrSet(szDst, name.c_str(), value.data(), value.size(), 0) != 0) {
            VLOG_ERR("[0x%04X %s:%d]Fail to set EA(%s, %s). %m", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet(),
                     szDst, name.c_str());
            x.failed++;
        }
    if (x.failed)
        return -1;
    // Reached only when every attribute was read and set; a partial result returns before the
    // sync.
    Flush(szDst);
    return 0;
}

/* A companion of the source read through its "@eaDir" held open (ea): a link at the folder
 * or at the companion, or a FIFO there, is refused (logged, 0x0300) and never followed or
 * waited on, and so is a companion that is not the file's own (MayReadInto). The
 * descriptor, or -1 with errno (ENOENT: none there). */
int OpenSourceCompanion(CompanionDir &ea, const char *szSrc, const std::string &name)
{
    int there = ea.Open(szSrc, false);
    if (there <= 0) {
        // Callers take ENOENT as "nothing to carry" and return 0, so a folder that was refused
        // must show another errno.
        errno = there == 0 ? ENOENT : EPERM;
        return -1;
    }
    int fd = ea.OpenAt(name, O_RDONLY);
    // An access error already recorded says more than a plain open failure and is kept.
    if (fd < 0 && errno != ENOENT && VLIBCErrGet() != VLIB_ERR_ACCESS)
        VLIB_ERR(VLIB_ERR_OPEN);
    // The descriptor is still a bare int here, with no Fd to close it, so it is closed by hand.
    // errno is set after close, which may change it.
    if (fd >= 0 && !MayReadFd(fd, OwnerOf(szSrc), name)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// The stream companion's attributes become real attributes of the destination; moved is
// set when the companion may go with a move.
int StreamToHfs(const char *szSrc, const char *szDst, bool &moved)
{
    std::string stream;
    CompanionDir ea;
    if (!CompanionPath(VELM_EA_TYPE_EADIR, szSrc, VELM_EA_STREAM, 4096, stream))
        return -1;
    // OpenAt looks the companion up inside the open folder, so only the last part of the path is
    // wanted.
    stream = stream.substr(stream.rfind('/') + 1);
    Fd fd(OpenSourceCompanion(ea, szSrc, stream));
    if (!fd.Ok())
        return errno == ENOENT ? 0 : -1;
    StreamHolder s(VELMEASOpen(fd.Get(), VELM_EAS_LOCK_READ));
    if (!s.Get())
        return -1;
    int failed = 0;
    std::vector<char> buf;
    // A failed entry is counted and the loop goes on, so the destination gets as many attributes
    // as can be read and set. Any failure leaves moved false, which keeps the companion in a move.
    for (int i = 0; i < s.Get()->header.numAttrs; i++) {
        const VELMEASENTRY &e = s.Get()->pEntries[i];
        buf.resize(e.length);
        if (ReadAt(fd.Get(), buf.data(), e.length, e.offset) != (ssize_t)e.length) {
            VLIB_ERR(VLIB_ERR_READ);
            failed++;
        } else if (VELMEAXattrSet(szDst, e.szName, buf.data(), e.length, 0) != 0) {
            VLIB_ERR(VLIB_ERR_WRITE);
            failed++;
        }
    }
    s.Reset(nullptr);
    if (failed)
        return -1;
    moved = true;
    return 0;
}

// The resource companion's fork and FinderInfo become real attributes. Companions of two
// or more descriptors are read (this system writes two), taking ids 2 and 9 where present.
int ResourceToHfs(const char *szSrc, const char *szDst, bool &moved)
{
    std::string res;
    CompanionDir ea;
    if (!CompanionPath(VELM_EA_TYPE_EADIR, szSrc, VELM_EA_RESOURCE, 4096, res))
        return -1;
    res = res.substr(res.rfind('/') + 1);
    Fd fd(OpenSourceCompanion(ea, szSrc, res));
    if (!fd.Ok())
        return errno == ENOENT ? 0 : -1;
    struct stat st;
    uint8_t header[VELM_AD_HEADER_SIZE];
    // The order matters: version and count are looked at only after the whole header has been
    // read.
    if (fstat(fd.Get(), &st) != 0 || ReadAt(fd.Get(), header, sizeof(header), 0) != (ssize_t)sizeof(header) ||
        Be32(header + 4) != VELM_AD_VERSION2 || Be16(header + 24) < 2) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    unsigned count = Be16(header + 24);
    std::vector<uint8_t> descs((size_t)count * VELM_AD_DESC_SIZE);
    if (ReadAt(fd.Get(), descs.data(), descs.size(), VELM_AD_HEADER_SIZE) != (ssize_t)descs.size()) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    // An offset of 0 doubles as "not found", since the header lies there and no entry can. The
    // first entry of each id with an offset other than 0 is taken.
    uint32_t forkAt = 0, forkLen = 0, fiAt = 0;
    for (unsigned i = 0; i < count; i++) {
        const uint8_t *d = descs.data() + i * VELM_AD_DESC_SIZE;
        if (Be32(d) == VELM_AD_ID_RFORK && !forkAt) {
            forkAt = Be32(d + 4);
            forkLen = Be32(d + 8);
        } else if (Be32(d) == VELM_AD_ID_FINDERINFO && !fiAt) {
            fiAt = Be32(d + 4);
        }
    }
    if (!forkAt && !fiAt) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    // An empty fork sets no attribute but is no failure: the companion may still go with a move.
    if (forkAt && forkLen) {
        // Checked before the buffer is allocated, so a length in a damaged descriptor cannot ask
        // for more memory than the file has bytes. The sum is made in 64 bits and does not wrap.
        if ((uint64_t)forkAt + forkLen > (uint64_t)st.st_size) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        std::vector<char> fork(forkLen);
        if (ReadAt(fd.Get(), fork.data(), forkLen, forkAt) != (ssize_t)forkLen) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        if (VELMEAXattrSet(szDst, VELM_EA_XATTR_RFORK, fork.data(), forkLen, 0) != 0) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    if (fiAt) {
        // Always 32 bytes, whatever length the descriptor gives; a file that ends sooner fails the
        // read.
        uint8_t fi[VELM_AD_FINDERINFO_SIZE];
        if (ReadAt(fd.Get(), fi, sizeof(fi), fiAt) != (ssize_t)sizeof(fi)) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        if (VELMEAXattrSet(szDst, VELM_EA_XATTR_FINDERINFO, fi, sizeof(fi), 0) != 0) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    // Set only after both parts went over. If the fork was set and FinderInfo then failed, the
    // companion still stays at the source.
    moved = true;
    return 0;
}

/* A move removes each companion that became attributes only once they are durable on the
 * destination (its file synced): a power cut in between keeps the companion. */
int NativeToHfs(const char *szSrc, const char *szDst, int blMove)
{
    bool streamMoved = false, resMoved = false;
    // Each companion is converted and judged on its own. In a move where the stream succeeds and
    // the resource fails, only the stream companion is removed and the result is -1.
    int streamRc = StreamToHfs(szSrc, szDst, streamMoved);
    int resRc = ResourceToHfs(szSrc, szDst, resMoved);
    if (streamMoved || resMoved)
        Flush(szDst);
    if (blMove) {
        if (streamMoved)
            UnlinkCompanion(szSrc, VELM_EA_STREAM);
        if (resMoved)
            UnlinkCompanion(szSrc, VELM_EA_RESOURCE);
    }
    return streamRc != 0 || resRc != 0 ? -1 : 0;
}

/* A companion of the destination written anew beside its name and renamed over it once
 * whole and synced, its folder synced too (ReplaceAt): a conversion that fails leaves what
 * stood there, and what it made outlasts a power cut once it returns. */
int WriteCompanion(const char *szDst, const char *szSuffix, const std::function<bool(int)> &write)
{
    std::string companion;
    CompanionDir ea;
    if (!CompanionPath(VELM_EA_TYPE_EADIR, szDst, szSuffix, 4096, companion) || ea.Open(szDst, true) != 1)
        return -1;
    // The callback gets the new file's descriptor, and its false keeps the file from taking the
    // companion's place.
    return ReplaceAt(ea.DirFd(), companion.substr(companion.rfind('/') + 1), 0777, false, write);
}

int WriteResourceCompanion(const char *szDst, const std::string *fi, const std::string *fork)
{
    // 26 bytes of header, two descriptors of 12 and 32 bytes of FinderInfo make 82; the last two
    // bytes are zero and lie where a fork is written over them. With neither part given,
    // FinderInfo is all zeros and the fork length is 0.
    uint8_t header[84] = {0};
    PutBe32(header, VELM_AD_MAGIC);
    PutBe32(header + 4, VELM_AD_VERSION2);
    // The field is exactly 16 bytes, filled with spaces, so the terminator is not copied.
    memcpy(header + 8, "VELMARIS        ", 16);
    PutBe16(header + 24, 2);
    PutBe32(header + 26, VELM_AD_ID_FINDERINFO);
    PutBe32(header + 30, 50);
    PutBe32(header + 34, VELM_AD_FINDERINFO_SIZE);
    PutBe32(header + 38, VELM_AD_ID_RFORK);
    PutBe32(header + 42, 82);
    PutBe32(header + 46, fork ? (uint32_t)fork->size() : 0);
    // Starts true, so a failure before the callback runs is reported as an open error; only a
    // failed write makes it false.
    bool wrote = true;
    int rc = WriteCompanion(szDst, VELM_EA_RESOURCE, [&](int fd) {
        wrote = WriteAt(fd, header, sizeof(header), 0) &&
                (!fi || WriteAt(fd, fi->data(), std::min<size_t>(fi->size(), VELM_AD_FINDERINFO_SIZE), 50)) &&
                (!fork || WriteAt(fd, fork->data(), fork->size(), 82));
        return wrote;
    });
    if (rc == 0)
        return 0;
    if (wrote)
        VLOG_ERR("[0x%04X %s:%d]Fail to open velmresource(%s). %m", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet(), szDst);
    VLIB_ERR(wrote ? VLIB_ERR_OPEN : VLIB_ERR_WRITE);
    return -1;
}

/* The attributes go in with one rewrite (AppendAttrs), not one rewrite each. */
int WriteStreamCompanion(const char *szDst, const std::vector<NewAttr> &attrs)
{
    bool opened = true;
    int rc = WriteCompanion(szDst, VELM_EA_STREAM, [&](int fd) {
        // The holder lives inside the callback, so the stream is released before ReplaceAt goes on
        // to put the file in place.
        StreamHolder s(VELMEASOpen(fd, VELM_EAS_LOCK_WRITE));
        // If the callback never runs, opened keeps its true and the failure is reported as a write
        // error.
        opened = s.Get() != nullptr;
        return opened && AppendAttrs(s.Get(), attrs) == 0;
    });
    if (rc == 0)
        return 0;
    if (opened)
        VLOG_ERR("[0x%04X %s:%d]Fail to write eastream(%s). %m", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet(),
                 szDst);
    else
        VLOG_ERR("[0x%04X %s:%d]Fail to open eastream(%s). %m", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet(),
                 szDst);
    VLIB_ERR(opened ? VLIB_ERR_WRITE : VLIB_ERR_OPEN);
    return -1;
}

int HfsToNative(const char *szSrc, const char *szDst)
{
    Xattrs x;
    if (!ReadXattrs(szSrc, x))
        return -1;
    // These point into x.items, which must not change until both companions are written. The names
    // in attrs point there too.
    const std::string *fi = nullptr, *fork = nullptr;
    std::vector<NewAttr> attrs;
    // FinderInfo and the fork go to the resource companion and the rest to the stream. A name with
    // its terminator must fit in 255 bytes: 254 characters pass, while 255 are counted as failed
    // and the other attributes still go.
    for (const auto &[name, value] : x.items) {
        if (name == VELM_EA_XATTR_FINDERINFO)
            fi = &value;
        else if (name == VELM_EA_XATTR_RFORK)
            fork = &value;
        else if (name.size() + 1 <= UINT8_MAX)
            attrs.push_back({name.c_str(), value});
        else
            x.failed++;  // a name the stream cannot hold
    }
    // With no attributes no stream companion is made. A failure here ends the conversion before
    // the resource companion is written.
    if (!attrs.empty() && WriteStreamCompanion(szDst, attrs) != 0)
        return -1;
    if ((fi || fork) && WriteResourceCompanion(szDst, fi, fork) != 0)
        return -1;
    return x.failed ? -1 : 0;
}

int ByKinds(const char *szSrc, const char *szDst, int blMove, int srcKind, int dstKind)
{
    if (srcKind == FS_TYPE_EXT3 && dstKind == FS_TYPE_EXT3)
        return PlainCopy(szSrc, szDst, blMove);
    // Comes before the HFS+ and "._" cases, so any pair with CIFS on either side has its companion
    // files copied as they are, HFS+ to CIFS included.
    if (srcKind == FS_TYPE_CIFS || dstKind == FS_TYPE_CIFS)
        return PlainCopy(szSrc, szDst, blMove);
    if (srcKind == FS_TYPE_EXT3 && dstKind == FS_TYPE_HFSPLUS)
        return NativeToHfs(szSrc, szDst, blMove);
    // Only the attributes are converted here. When the call comes from a Job, CompanionStep has
    // already put the resource data into the "._" file.
    if (srcKind == FS_TYPE_EXT3 && IsAdKind(dstKind))
        return NativeToAd(szSrc, szDst);
    if (srcKind == FS_TYPE_HFSPLUS && dstKind == FS_TYPE_HFSPLUS)
        return HfsToHfs(szSrc, szDst);
    if (srcKind == FS_TYPE_HFSPLUS && dstKind == FS_TYPE_EXT3)
        return HfsToNative(szSrc, szDst);
    if (IsAdKind(srcKind) && dstKind == FS_TYPE_EXT3)
        return AdToNative(szSrc, szDst);
    // Pairs without a converter count as done. VFAT to NTFS is one: there CompanionStep has copied
    // the "._" file whole.
    return 0;
}

}  // namespace

int EACopyByFSType(const char *szSrc, const char *szDst, int blMove, int srcKind, int dstKind)
{
    if (!szSrc || !szDst) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Done before the converters open the companions. A failed upgrade is logged and the copy
    // still goes on, so the result comes from the converter alone.
    if (srcKind == FS_TYPE_EXT3) {
        if (VELMEAUpgrade(szSrc, VELM_EA_RESOURCE) < 0)
            VLOG_ERR("Fail to upgrde VelmResource of %s.[0x%04X %s:%d]", szSrc, VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
        if (VELMEAUpgrade(szSrc, VELM_EA_STREAM) < 0)
            VLOG_ERR("Fail to upgrde eastream of %s.[0x%04X %s:%d]", szSrc, VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
    }
    int rc;
    try {
        rc = ByKinds(szSrc, szDst, blMove, srcKind, dstKind);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        rc = -1;
    }
    // A -2 is not logged again, since PlainCopy has already logged the companion that failed.
    if (rc == -1)
        VLOG_ERR("[0x%04X %s:%d]Failed to cp [%s]->[%s]. %m", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet(), szSrc,
                 szDst);
    return rc;
}
