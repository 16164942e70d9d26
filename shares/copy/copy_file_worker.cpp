// One file copied or moved: the data and metadata go into a temporary file beside the
// destination, which is renamed into place only when they are complete.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "copy_int.hpp"
#include "platform/fattr.h"
#include "vlib/log.h"

namespace velm::copy {
namespace {

constexpr uint64_t kFatMax = 4294967296ULL;
constexpr uint64_t kSpaceCheckOver = 134217728ULL;
constexpr int kFallThrough = 1;

int Fail(int code)
{
    VLIB_ERR(code);
    return -1;
}

int OpenDstCode(int err, const std::string &dst)
{
    switch (err) {
    case EPERM:
    case EACCES: return VLIB_ERR_ACCESS;
    case EISDIR: return VELM_ERR_COPY_IS_DIR;
    case EROFS: return VLIB_ERR_READONLY_FS;
    case ENAMETOOLONG: return VELM_ERR_COPY_NAME_TOO_LONG;
    case ENOSPC: return VLIB_ERR_NO_SPACE;
    case EDQUOT: return VELM_ERR_COPY_QUOTA;
    default:
        VLOG_ERR("open dst: [%s] is not a regular file [(%d)%m]", dst.c_str(), err);
        return VELM_ERR_COPY_OTHER;
    }
}

/* Owner of a file moved by rename, when root moves it with options. */
void ChownMoved(const VELMCOPYARGS *pArgs, const std::string &dst, int srcType)
{
    if (srcType == kFsFat || !pArgs || pArgs->blKeepOwner != 0 || geteuid() != 0)
        return;
    uid_t uid = pArgs->uidDefault ? pArgs->uidDefault : 1024;
    gid_t gid = pArgs->gidDefault ? pArgs->gidDefault : 100;
    if (lchown(dst.c_str(), uid, gid) != 0)
        VLOG_ERR("failed to chown destination to uid=%u, gid=%u, errno=%d/%m", (unsigned)uid,
                 (unsigned)gid, errno);
}

/* Move by rename: 0 done, -1 failed, kFallThrough to copy across file systems. */
int MoveByRename(const std::string &src, const std::string &dst, const VELMCOPYARGS *pArgs,
                 int srcType, int dstType, int belowShare)
{
    const VELMCOPYARGS &a = Args(pArgs);
    struct stat st;
    if (lstat(dst.c_str(), &st) == 0 && a.overwrite != 1)
        return a.overwrite == 0 ? 0 : Fail(VELM_ERR_COPY_EXISTS);
    if (rename(src.c_str(), dst.c_str()) != 0) {
        switch (errno) {
        case EXDEV: return kFallThrough;
        case EPERM:
        case EACCES:
        case EROFS: return Fail(VLIB_ERR_ACCESS);
        case ENOENT: return Fail(VLIB_ERR_NO_FILE);
        case EISDIR: return Fail(VELM_ERR_COPY_IS_DIR);
        case ENAMETOOLONG: return Fail(VELM_ERR_COPY_NAME_TOO_LONG);
        default:
            VLOG_ERR("rename [%s] to [%s] fail (%d)%m", src.c_str(), dst.c_str(), errno);
            return Fail(VELM_ERR_COPY_OTHER);
        }
    }
    if (lstat(dst.c_str(), &st) != 0) {
        VLOG_ERR("failed to get size of [%s], reason=[(%d)%m]", dst.c_str(), errno);
        return Fail(VLIB_ERR_STAT);
    }
    ChownMoved(pArgs, dst, srcType);
    if (a.pfnProgress)
        a.pfnProgress((uint64_t)st.st_size, 0);
    RunEACopy(a, src.c_str(), dst.c_str(), srcType, dstType >= 0 ? dstType : FsTypeOf(ParentOf(dst)),
              belowShare);
    return 0;
}

struct FileCopy {
    FileCopy(const VELMCOPYARGS *p, const char *szSrc, const std::string &szDst, int sType,
             int dType, int below, const EntryKnown &k)
        : pArgs(p), a(Args(p)), src(szSrc), dst(szDst), srcType(sType), dstType(dType),
          belowShare(below), known(k)
    {
    }
    const VELMCOPYARGS *pArgs;
    const VELMCOPYARGS &a;
    std::string src, dst, tmp;
    int srcType, dstType, belowShare;
    const EntryKnown &known;
    int fdSrc = -1, fdTmp = -1;
    VELMSTAT st = {};
    bool replace = false;  // an existing destination is replaced
    velm::ea::CopyKnown companions;

    ~FileCopy()
    {
        if (fdTmp >= 0)
            close(fdTmp);
        if (!tmp.empty())
            unlink(tmp.c_str());
        if (fdSrc >= 0)
            close(fdSrc);
    }

    int OpenSource()
    {
        fdSrc = VELMCopyOpenAndCheckIsRegular(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0,
                                              nullptr, &st);
        if (fdSrc >= 0)
            return 0;
        int err = errno;
        if (err == EACCES)
            return Fail(VLIB_ERR_ACCESS);
        VLOG_ERR("failed to check [%s] [(%d)%m]", src.c_str(), err);
        // A source gone since its folder was read fails as its type look-up would have.
        bool gone = err == ENOENT || err == ENOTDIR || err == EIO;
        return Fail(gone ? VELM_ERR_COPY_IO : VELM_ERR_COPY_OTHER);
    }

    /* 0 go on, 1 nothing to do (same file, or left as it is), -1 failed. */
    int CheckDestination()
    {
        // Nothing can be there yet: the folder is this copy's own, open to nobody else.
        if (known.freshFolder)
            return 0;
        struct stat d;
        if (lstat(dst.c_str(), &d) != 0)
            return errno == ENOENT ? 0 : Fail(OpenDstCode(errno, dst));
        if (d.st_dev == st.st_dev && d.st_ino == st.st_ino)
            return 1;
        if (S_ISDIR(d.st_mode))
            return Fail(VELM_ERR_COPY_IS_DIR);
        if (a.overwrite == 1) {
            replace = true;
            return 0;
        }
        if (!a.pfnRename)
            return a.overwrite == 0 ? 1 : Fail(VELM_ERR_COPY_EXISTS);
        char other[kPathMax];
        if (a.pfnRename(dst.c_str(), other, (int)sizeof(other)) != 0)
            return Fail(VELM_ERR_COPY_NO_FREE_NAME);
        dst = other;
        if (lstat(dst.c_str(), &d) == 0 || errno != ENOENT)
            return Fail(VELM_ERR_COPY_NO_FREE_NAME);
        return 0;
    }

    int CheckSize()
    {
        uint64_t size = (uint64_t)st.st_size;
        if (size <= kSpaceCheckOver)
            return 0;
        struct statfs fs;
        if (fstatfs(fdTmp, &fs) != 0) {
            VLOG_ERR("fstatfs failed. errno=%d/%m", errno);
            return 0;
        }
        return (uint64_t)fs.f_bfree * (uint64_t)fs.f_bsize < size ? Fail(VLIB_ERR_NO_SPACE) : 0;
    }

    int OpenTemporary()
    {
        std::string name = TempTemplate(dst);
        int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return Fail(OpenDstCode(errno, dst));
        fdTmp = fd;
        tmp = name;
        return 0;
    }

    /* With no companion to carry, the companion step would only mark the copy for backup
     * by opening it again: the copy is marked with its other bits, before the rename. */
    velm::ea::CopyKnown CompanionsKnown() const
    {
        bool plain = known.nothingListed && velm::ea::CopyCarriesNothing(src, dst, srcType, dstType);
        return {known.nothingListed, plain};
    }

    void SetMetadata()
    {
        SetOwner(fdTmp, st.st_uid, st.st_gid, a, dstType);
        uint32_t bits = st.st_ext[0] | (companions.archiveSet ? VELM_FATTR_ARCHIVE : 0);
        SetAttributes(fdTmp, dst.c_str(), bits, LOG_DEBUG);
        if (fchmod(fdTmp, st.st_mode & 07777) != 0 && dstType != kFsFat)
            VLOG_ERR("failed to chmod [%s] (errno:%d %m)", dst.c_str(), errno);
        uid_t euid = geteuid();
        if (euid != 0 && seteuid(0) != 0)
            VLOG_ERR("Failed to seteuid to %d(errno:%d %m)", 0, errno);
        SetTimes(fdTmp, tmp.c_str(), st);
        if (euid != 0 && seteuid(euid) != 0)
            VLOG_ERR("Failed to seteuid %d(errno:%d %m)", (int)euid, errno);
        CopyAcl(a, src.c_str(), tmp.c_str());
    }

    /* Renames the finished temporary into place: 0, 1 when a destination appeared
     * meanwhile and is left, -1. */
    int Publish()
    {
        if (replace && fsync(fdTmp) != 0)
            return Fail(VELM_ERR_COPY_IO);
        int rc = close(fdTmp);
        fdTmp = -1;
        if (rc != 0)
            return Fail(VELM_ERR_COPY_IO);
        rc = PlaceTemporary(tmp, dst, replace);
        if (rc != 0 && errno == EEXIST)
            return a.overwrite == 0 ? 1 : Fail(VELM_ERR_COPY_EXISTS);
        if (rc != 0) {
            VLOG_ERR("rename [%s] to [%s] fail (%d)%m", tmp.c_str(), dst.c_str(), errno);
            return Fail(errno == EISDIR ? VELM_ERR_COPY_IS_DIR : VELM_ERR_COPY_OTHER);
        }
        tmp.clear();
        return 0;
    }

    int Run()
    {
        if (OpenSource() != 0)
            return -1;
        int rc = CheckDestination();
        if (rc != 0)
            return rc > 0 ? 0 : -1;
        if (dstType == kFsFat && (uint64_t)st.st_size > kFatMax)
            return Fail(VELM_ERR_COPY_TOO_LARGE);
        if (OpenTemporary() != 0 || CheckSize() != 0)
            return -1;
        if (VELMCopyFileCopyFd(fdSrc, fdTmp, (uint64_t)st.st_size, a.pfnProgress, a.pfnCancel) != 0)
            return -1;
        companions = CompanionsKnown();
        SetMetadata();
        rc = Publish();
        if (rc != 0)
            return rc > 0 ? 0 : -1;
        // A move cancelled now keeps its source, companions included, beside the copy.
        bool keepSource = a.blMove && Cancelled(a);
        VELMCOPYARGS ea = a;
        ea.blMove = a.blMove && !keepSource;
        RunEACopy(ea, src.c_str(), dst.c_str(), srcType, dstType, belowShare, companions);
        if (!a.blMove)
            return 0;
        if (keepSource)
            return Fail(VELM_ERR_COPY_CANCELLED);
        if (unlink(src.c_str()) != 0)
            VLOG_ERR("failed to remove(%s), reason=[(%d)%m]", src.c_str(), errno);
        return 0;
    }
};

}  // namespace

int CopyFileCopy(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs, int dstType,
                 int belowShare, std::string *pFinal, const EntryKnown &known)
{
    if (!szSrc || !szDst)
        return Fail(VLIB_ERR_BAD_PARAM);
    const VELMCOPYARGS &a = Args(pArgs);
    int rc = -1;
    try {
        // A link is never followed, not even to learn its kind: a dangling one is copied too.
        unsigned char entryType = known.entryType;
        int srcType = known.srcType;
        bool link = entryType == DT_LNK;
        struct stat ls;
        if (entryType != DT_LNK && entryType != DT_REG)
            link = lstat(szSrc, &ls) == 0 && S_ISLNK(ls.st_mode);
        if (srcType < 0)
            srcType = FsTypeOf(link ? ParentOf(szSrc) : std::string(szSrc));
        if (srcType >= 0 && a.blMove)
            rc = MoveByRename(szSrc, szDst, pArgs, srcType, dstType, belowShare);
        if (srcType >= 0 && (!a.blMove || rc == kFallThrough)) {
            rc = -1;
            std::string dst = szDst;
            if (dstType < 0)
                dstType = FsTypeOf(ParentOf(dst));
            if (dstType >= 0 && link)
                rc = CopyLinkCopy(szSrc, szDst, pArgs, dstType);
            else if (dstType >= 0 && FatName(dst, dstType, false) == 0) {
                FileCopy job(pArgs, szSrc, dst, srcType, dstType, belowShare, known);
                rc = job.Run();
                if (pFinal)
                    *pFinal = job.dst;
            }
        }
    } catch (const std::bad_alloc &) {
        rc = Fail(VLIB_ERR_NO_MEMORY);
    }
    if (rc != 0 && VLIBCErrGet() != VELM_ERR_COPY_CANCELLED)
        ReportError(a, szSrc, VLIBCErrGet());
    return rc;
}

}  // namespace velm::copy
