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

/* Whether what was looked at is the entry the rename moved, not one swapped in at the
 * destination since (another user of the folder exchanging it with a folder of root's). */
bool SameEntry(const struct stat &st, const struct stat &moved)
{
    bool same = st.st_dev == moved.st_dev && st.st_ino == moved.st_ino;
    if (!same)
        VLOG_ERR("the moved file was replaced at its destination: its owner is left.");
    return same;
}

/* Owner of a file moved by rename, when root moves it with options: given through a
 * descriptor of what now stands at the destination (a link there is given an owner of its
 * own, never followed) when it is still the entry moved and a file of one name, and a
 * set-user-ID or set-group-ID bit goes with the old owner. */
void ChownMoved(const VELMCOPYARGS *pArgs, const At &dst, int srcType, const struct stat &moved)
{
    if (srcType == kFsFat || !pArgs || pArgs->blKeepOwner != 0 || geteuid() != 0)
        return;
    uid_t uid = pArgs->uidDefault ? pArgs->uidDefault : 1024;
    gid_t gid = pArgs->gidDefault ? pArgs->gidDefault : 100;
    struct stat st;
    vlib::UniqueFd linkFd(velm::copy::LinkOpenAt(dst.dirFd, dst.name, st));
    bool link = linkFd.Ok();
    vlib::UniqueFd fd(link ? -1 : vlib::WalkOpenAt(dst.dirFd, dst.name, O_RDONLY | O_NONBLOCK, 0,
                                                   vlib::kWalkFileOrFolder | vlib::kWalkChange));
    if (link ? !SameEntry(st, moved) : fd.Ok() && (fstat(fd.Get(), &st) != 0 || !SameEntry(st, moved)))
        return;
    // The rename moved one name only: a file of another name (a user of the share may link
    // another user's file) would be given away behind it, so it keeps its owner and mode.
    if (fd.Ok() && S_ISREG(st.st_mode) && st.st_nlink > 1) {
        VLOG_ERR("[%s] has a second name: its owner is left.", dst.path.c_str());
        return;
    }
    bool done = link ? fchownat(linkFd.Get(), "", uid, gid, AT_EMPTY_PATH) == 0
                     : fd.Ok() && fchown(fd.Get(), uid, gid) == 0;
    if (!done) {
        VLOG_ERR("failed to chown destination to uid=%u, gid=%u, errno=%d/%m", (unsigned)uid,
                 (unsigned)gid, errno);
        return;
    }
    if (fd.Ok() && (st.st_mode & (S_ISUID | S_ISGID)) && (st.st_uid != uid || st.st_gid != gid) &&
        fchmod(fd.Get(), st.st_mode & 07777 & ~(mode_t)(S_ISUID | S_ISGID)) != 0)
        VLOG_ERR("failed to chmod [%s] (errno:%d %m)", dst.path.c_str(), errno);
}

/* Move by rename: 0 done, -1 failed, kFallThrough to copy across file systems. */
int MoveByRename(const At &src, const At &dst, const VELMCOPYARGS *pArgs, int srcType, int dstType,
                 int belowShare)
{
    const VELMCOPYARGS &a = Args(pArgs);
    struct stat st;
    if (fstatat(dst.dirFd, dst.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && a.overwrite != 1)
        return a.overwrite == 0 ? 0 : Fail(VELM_ERR_COPY_EXISTS);
    struct stat moved = {};
    if (fstatat(src.dirFd, src.name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
        renameat(src.dirFd, src.name.c_str(), dst.dirFd, dst.name.c_str()) != 0) {
        switch (errno) {
        case EXDEV: return kFallThrough;
        case EPERM:
        case EACCES:
        case EROFS: return Fail(VLIB_ERR_ACCESS);
        case ENOENT: return Fail(VLIB_ERR_NO_FILE);
        case EISDIR: return Fail(VELM_ERR_COPY_IS_DIR);
        case ENAMETOOLONG: return Fail(VELM_ERR_COPY_NAME_TOO_LONG);
        default:
            VLOG_ERR("rename [%s] to [%s] fail (%d)%m", src.path.c_str(), dst.path.c_str(), errno);
            return Fail(VELM_ERR_COPY_OTHER);
        }
    }
    if (fstatat(dst.dirFd, dst.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        VLOG_ERR("failed to get size of [%s], reason=[(%d)%m]", dst.path.c_str(), errno);
        return Fail(VLIB_ERR_STAT);
    }
    // A file whose companions did not all follow goes back to them.
    if (RunEACopy(a, src.path.c_str(), dst.path.c_str(), srcType,
                  dstType >= 0 ? dstType : FsTypeOf(ParentOf(dst.path)), belowShare) != 0) {
        SavedError err;
        err.Take();
        if (renameat2(dst.dirFd, dst.name.c_str(), src.dirFd, src.name.c_str(), RENAME_NOREPLACE) != 0)
            VLOG_ERR("failed to put [%s] back from [%s], reason=[(%d)%m]", src.path.c_str(), dst.path.c_str(), errno);
        return err.Restore();
    }
    ChownMoved(pArgs, dst, srcType, moved);
    if (a.pfnProgress)
        a.pfnProgress((uint64_t)st.st_size, 0);
    return 0;
}

struct FileCopy {
    FileCopy(const VELMCOPYARGS *p, const At &s, const At &d, int sType, int dType, int below,
             const EntryKnown &k)
        : pArgs(p), a(Args(p)), src(s), dst(d), srcType(sType), dstType(dType), belowShare(below),
          known(k)
    {
    }
    const VELMCOPYARGS *pArgs;
    const VELMCOPYARGS &a;
    At src, dst;
    std::string tmp;
    vlib::UniqueFd renamedFolder;  // the folder of a conflict's new name, when it is another
    int srcType, dstType, belowShare;
    const EntryKnown &known;
    int fdSrc = -1, fdTmp = -1;
    VELMSTAT st = {};
    bool replace = false;  // an existing destination is replaced
    velm::ea::CopyKnown companions;
    struct stat made = {};  // the copy, as made

    ~FileCopy()
    {
        if (fdTmp >= 0)
            close(fdTmp);
        if (!tmp.empty())
            unlinkat(dst.dirFd, tmp.c_str(), 0);
        if (fdSrc >= 0)
            close(fdSrc);
    }

    /* The source, opened in its folder without following a link or waiting on a FIFO: a
     * regular file, and not root's file of a second name (one below a share leads to a file
     * elsewhere). */
    int OpenSource()
    {
        fdSrc = openat(src.dirFd, src.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fdSrc >= 0 && VLIBCFileFStat(fdSrc, VELMST_BASIC | VELMST_ATTR | VELMST_CRTIME, &st) == 0 &&
            S_ISREG(st.st_mode) && !(st.st_uid == 0 && st.st_nlink > 1))
            return 0;
        int err = fdSrc < 0 ? errno : EPERM;
        if (fdSrc >= 0) {
            VLOG_ERR("[%s] is no regular file of one name (a FIFO, a device, root's file of two names): refused.",
                     src.path.c_str());
            close(fdSrc);
            fdSrc = -1;
        }
        if (err == EACCES)
            return Fail(VLIB_ERR_ACCESS);
        VLOG_ERR("failed to check [%s] [(%d)%m]", src.path.c_str(), err);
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
        if (fstatat(dst.dirFd, dst.name.c_str(), &d, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? 0 : Fail(OpenDstCode(errno, dst.path));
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
        if (a.pfnRename(dst.path.c_str(), other, (int)sizeof(other)) != 0)
            return Fail(VELM_ERR_COPY_NO_FREE_NAME);
        // A name in another folder is reached by a walk of its own.
        if (ParentOf(other) != ParentOf(dst.path) && !AtPath(other, renamedFolder, dst))
            return Fail(VELM_ERR_COPY_NO_FREE_NAME);
        dst.path = other;
        dst.name = dst.path.substr(dst.path.rfind('/') + 1);
        if (fstatat(dst.dirFd, dst.name.c_str(), &d, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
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
        std::string name;
        int fd = vlib::MakeTempAt(dst.dirFd, kTempPrefix, 0600, name);
        if (fd < 0)
            return Fail(OpenDstCode(errno, dst.path));
        fdTmp = fd;
        tmp = name;
        return 0;
    }

    /* With no companion to carry, the companion step would only mark the copy for backup
     * by opening it again: the copy is marked with its other bits, before the rename. A
     * file of a companion folder copied whole has no companion step. */
    velm::ea::CopyKnown CompanionsKnown() const
    {
        bool plain = known.nothingListed && velm::ea::CopyCarriesNothing(src.path, dst.path, srcType, dstType);
        velm::ea::CopyKnown k;
        k.nothingListed = known.nothingListed;
        k.archiveSet = plain && known.rules != Rules::kCompanions;
        k.folderCarried = known.rules == Rules::kWhole;
        return k;
    }

    /* The copy already made of another name of the source, when the copy keeps second names. */
    const Links::Made *OtherName() const
    {
        if (!known.links)
            return nullptr;
        auto it = known.links->made.find({st.st_dev, st.st_ino});
        return it == known.links->made.end() ? nullptr : &it->second;
    }

    /* The destination made another name of that copy: linked under a free name beside it,
     * checked to be that very file (the folder of the copy may be open to others by now),
     * and renamed into place. 0, 1 left as it is (overwrite 0), -1. */
    int SecondName(const Links::Made &first)
    {
        std::string leaf;
        vlib::UniqueFd from(vlib::WalkParent(first.path, leaf));
        tmp = from.Ok() ? FreeTemporaryName(dst.dirFd) : std::string();
        struct stat linked;
        if (tmp.empty() || linkat(from.Get(), leaf.c_str(), dst.dirFd, tmp.c_str(), 0) != 0) {
            VLOG_ERR("failed to make [%s] a second name of [%s] (%d)%m", dst.path.c_str(), first.path.c_str(), errno);
            tmp.clear();
            return Fail(VELM_ERR_COPY_OTHER);
        }
        if (fstatat(dst.dirFd, tmp.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 || linked.st_dev != first.dev ||
            linked.st_ino != first.ino) {
            VLOG_ERR("the copy [%s] was replaced before its second name [%s] was made, refused", first.path.c_str(),
                     dst.path.c_str());
            return Fail(VLIB_ERR_ACCESS);
        }
        int rc = PlaceTemporary(dst.dirFd, tmp, dst.name, replace);
        if (rc != 0 && errno == EEXIST)
            return a.overwrite == 0 ? 1 : Fail(VELM_ERR_COPY_EXISTS);
        if (rc != 0)
            return Fail(VELM_ERR_COPY_OTHER);
        tmp.clear();
        return 0;
    }

    /* A file of more than one name whose copy keeps them notes its copy for the others. */
    void NoteMade()
    {
        if (known.links && st.st_nlink > 1)
            known.links->made[{st.st_dev, st.st_ino}] = {dst.path, made.st_dev, made.st_ino};
    }

    void SetMetadata()
    {
        uint32_t bits = st.st_ext[0] | (companions.archiveSet ? VELM_FATTR_ARCHIVE : 0);
        SetAttributes(fdTmp, dst.path.c_str(), bits, LOG_DEBUG);
        SetOwnerAndMode(fdTmp, st.st_uid, st.st_gid, st.st_mode, a, dstType, true, dst.path);
        uid_t euid = geteuid();
        if (euid != 0 && seteuid(0) != 0)
            VLOG_ERR("Failed to seteuid to %d(errno:%d %m)", 0, errno);
        SetTimes(fdTmp, dst.path, st);
        if (euid != 0 && seteuid(euid) != 0)
            VLOG_ERR("Failed to seteuid %d(errno:%d %m)", (int)euid, errno);
        CopyAcl(a, fdSrc, fdTmp, src.path, tmp);
    }

    /* Renames the finished temporary into place: 0, 1 when a destination appeared
     * meanwhile and is left, -1. */
    int Publish()
    {
        if ((replace && fsync(fdTmp) != 0) || fstat(fdTmp, &made) != 0)
            return Fail(VELM_ERR_COPY_IO);
        int rc = close(fdTmp);
        fdTmp = -1;
        if (rc != 0)
            return Fail(VELM_ERR_COPY_IO);
        rc = PlaceTemporary(dst.dirFd, tmp, dst.name, replace);
        if (rc != 0 && errno == EEXIST)
            return a.overwrite == 0 ? 1 : Fail(VELM_ERR_COPY_EXISTS);
        if (rc != 0) {
            VLOG_ERR("rename [%s] to [%s] fail (%d)%m", tmp.c_str(), dst.path.c_str(), errno);
            return Fail(errno == EISDIR ? VELM_ERR_COPY_IS_DIR : VELM_ERR_COPY_OTHER);
        }
        tmp.clear();
        return 0;
    }

    /* The data in place under a new name (a copy, or a second name of one made). 0, 1 nothing
     * to do, -1. */
    int MakeData()
    {
        if (const Links::Made *first = OtherName())
            return SecondName(*first);
        if (dstType == kFsFat && (uint64_t)st.st_size > kFatMax)
            return Fail(VELM_ERR_COPY_TOO_LARGE);
        if (OpenTemporary() != 0 || CheckSize() != 0)
            return -1;
        if (VELMCopyFileCopyFd(fdSrc, fdTmp, (uint64_t)st.st_size, a.pfnProgress, a.pfnCancel) != 0)
            return -1;
        companions = CompanionsKnown();
        SetMetadata();
        int rc = Publish();
        if (rc == 0)
            NoteMade();
        return rc;
    }

    int Run()
    {
        if (OpenSource() != 0)
            return -1;
        int rc = CheckDestination();
        if (rc != 0)
            return rc > 0 ? 0 : -1;
        rc = MakeData();
        if (rc != 0)
            return rc > 0 ? 0 : -1;
        // A move cancelled now keeps its source, companions included, beside the copy.
        bool keepSource = a.blMove && Cancelled(a);
        VELMCOPYARGS ea = a;
        ea.blMove = a.blMove && !keepSource;
        // The files of a companion folder copied whole are companions themselves.
        int carried = known.rules == Rules::kCompanions
                          ? 0
                          : RunEACopy(ea, src.path.c_str(), dst.path.c_str(), srcType, dstType, belowShare, companions);
        // A move, or a copy that carries everything, whose companions did not all arrive
        // is incomplete; a move keeps its source with them.
        if (carried != 0 && (ea.blMove || known.rules != Rules::kCopy))
            return -1;
        if (!a.blMove)
            return 0;
        if (keepSource)
            return Fail(VELM_ERR_COPY_CANCELLED);
        if (unlinkat(src.dirFd, src.name.c_str(), 0) != 0)
            VLOG_ERR("failed to remove(%s), reason=[(%d)%m]", src.path.c_str(), errno);
        return 0;
    }
};

}  // namespace

int CopyFileCopy(const At &src, const At &dstGiven, const VELMCOPYARGS *pArgs, int dstType,
                 int belowShare, std::string *pFinal, const EntryKnown &known)
{
    const VELMCOPYARGS &a = Args(pArgs);
    int rc = -1;
    try {
        // A link is never followed, not even to learn its kind: a dangling one is copied too.
        unsigned char entryType = known.entryType;
        int srcType = known.srcType;
        bool link = entryType == DT_LNK;
        struct stat ls;
        if (entryType != DT_LNK && entryType != DT_REG)
            link = fstatat(src.dirFd, src.name.c_str(), &ls, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(ls.st_mode);
        if (srcType < 0)
            srcType = FsTypeOf(link ? ParentOf(src.path) : src.path);
        if (srcType >= 0 && a.blMove)
            rc = MoveByRename(src, dstGiven, pArgs, srcType, dstType, belowShare);
        if (srcType >= 0 && (!a.blMove || rc == kFallThrough)) {
            rc = -1;
            At dst = dstGiven;
            if (dstType < 0)
                dstType = FsTypeOf(ParentOf(dst.path));
            if (dstType >= 0 && link)
                rc = CopyLinkCopy(src, dst, pArgs, dstType);
            else if (dstType >= 0 && FatName(dst, dstType, false) == 0) {
                FileCopy job(pArgs, src, dst, srcType, dstType, belowShare, known);
                rc = job.Run();
                if (pFinal)
                    *pFinal = job.dst.path;
            }
        }
    } catch (const std::bad_alloc &) {
        rc = Fail(VLIB_ERR_NO_MEMORY);
    }
    if (rc != 0 && VLIBCErrGet() != VELM_ERR_COPY_CANCELLED)
        ReportError(a, src.path, VLIBCErrGet());
    return rc;
}

}  // namespace velm::copy
