// A directory tree copied or moved. An entry that fails makes the copy incomplete: the
// rest is still copied, the first entry's code is returned, and a move keeps its source
// directory. A copy or move passes special files (devices, FIFOs, sockets) over and counts
// them; the copy that the source's removal follows (Rules) carries every entry or fails.
//
// The tree is walked by descriptor: each folder is opened from the one above it without
// following a link, and every entry is read, made, renamed and removed relative to its
// folder held open. A folder swapped for a link while the copy runs is never followed, and
// a move never removes anything through a link.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "copy_int.hpp"
#include "ea/ea_int.hpp"
#include "platform/fattr.h"
#include "velm/ea.h"
#include "velm/fs.h"
#include "vlib/log.h"

namespace velm::copy {
namespace {

int Fail(int code)
{
    VLIB_ERR(code);
    return -1;
}

constexpr int kFallThrough = 1;

/* A folder a rename moved, put back where it was (its companions did not all follow). */
int PutBack(const At &src, const At &dst)
{
    if (renameat2(dst.dirFd, dst.name.c_str(), src.dirFd, src.name.c_str(), RENAME_NOREPLACE) != 0)
        VLOG_ERR("failed to put [%s] back from [%s], reason=[(%d)%m]", src.path.c_str(), dst.path.c_str(), errno);
    return -1;
}

int MoveByRename(const At &src, const At &dst, const VELMCOPYARGS &a, int srcType, int dstType,
                 int belowShare, Rules rules)
{
    if (renameat(src.dirFd, src.name.c_str(), dst.dirFd, dst.name.c_str()) != 0) {
        int err = errno;
        switch (err) {
        case EXDEV:
        case EBUSY:
        case ENOTEMPTY:
        case EEXIST: return kFallThrough;
        case EPERM:
        case EACCES:
        case EROFS:
        case ENOENT:
            VLOG_ERR("rename fail from(%s) to(%s) reason[(%d)%m]", src.path.c_str(), dst.path.c_str(), err);
            return Fail(err == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_ACCESS);
        default:
            VLOG_ERR("rename [%s] to [%s] fail reason[(%d)%m]", src.path.c_str(), dst.path.c_str(), err);
            return Fail(VELM_ERR_COPY_OTHER);
        }
    }
    struct stat st;
    if (fstatat(dst.dirFd, dst.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        VLOG_ERR("failed to get size of [%s], reason=[(%d)%m]", dst.path.c_str(), errno);
        return Fail(VLIB_ERR_STAT);
    }
    if (rules != Rules::kCompanions &&
        RunEACopy(a, src.path.c_str(), dst.path.c_str(), srcType, dstType, belowShare) != 0)
        return PutBack(src, dst);
    if (a.pfnProgress)
        a.pfnProgress(VELMFSGetFullDirSize(dst.path.c_str()), 0);
    return 0;
}

int StatCode(int err, const char *szMsg, const std::string &path)
{
    if (err == EACCES)
        return VLIB_ERR_ACCESS;
    if (err == ENOENT)
        return VLIB_ERR_NO_FILE;
    VLOG_ERR("%s = %s, reason=[(%d)%m]", szMsg, path.c_str(), err);
    return VELM_ERR_COPY_OTHER;
}

int MkdirCode(int err, const std::string &dst)
{
    switch (err) {
    case EPERM:
    case EACCES: return VLIB_ERR_ACCESS;
    case ENOENT: return VELM_ERR_COPY_IO;
    case ENOSPC: return VLIB_ERR_NO_SPACE;
    case EROFS: return VLIB_ERR_READONLY_FS;
    case ENAMETOOLONG: return VELM_ERR_COPY_NAME_TOO_LONG;
    case EDQUOT: return VELM_ERR_COPY_QUOTA;
    default:
        VLOG_ERR("failed to mkdir path = %s, reason=[(%d)/%m]", dst.c_str(), err);
        return VELM_ERR_COPY_OTHER;
    }
}

bool Skipped(const char *szName)
{
    return !strcmp(szName, ".") || !strcmp(szName, "..") || VELMEAIsHiddenDir(szName) != 0 ||
           !strncmp(szName, VELM_EA_AD_PREFIX, 2);
}

bool IsAdKind(int type)
{
    return type == FS_TYPE_VFAT || type == FS_TYPE_NTFS;
}

/* What a copy whose source is removed after it passes over: on the file systems that keep
 * companions as "._" files, the companion of a file beside it, which the companion step
 * carries with its file where the destination keeps such files or native companions. What
 * lies in a companion folder is copied as it is. */
bool SkippedWhole(int dirFd, const char *szName, int srcType, int dstType, Rules rules)
{
    if (!strcmp(szName, ".") || !strcmp(szName, ".."))
        return true;
    if (rules == Rules::kCompanions || strncmp(szName, VELM_EA_AD_PREFIX, 2) != 0 || !szName[2] ||
        !IsAdKind(srcType) || !(IsAdKind(dstType) || dstType == FS_TYPE_EXT3))
        return false;
    // "._." and "._.." belong to no file: "." and ".." are the folders themselves.
    if (!strcmp(szName + 2, ".") || !strcmp(szName + 2, ".."))
        return false;
    struct stat st;
    return fstatat(dirFd, szName + 2, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

struct DirCopy {
    DirCopy(const VELMCOPYARGS *p, const At &s, const At &d, int sType, int dType, int below, Rules r, Links *l)
        : pArgs(p), a(Args(p)), src(s), dst(d), srcType(sType), dstType(dType), belowShare(below), rules(r),
          links(l)
    {
    }
    const VELMCOPYARGS *pArgs;
    const VELMCOPYARGS &a;
    At src, dst;
    int srcType, dstType, belowShare;
    Rules rules;
    Links *links;
    vlib::UniqueFd srcFd, dstFd;
    DIR *dir = nullptr;
    VELMSTAT st = {};
    bool created = false, existed = false, stopped = false;
    bool companionsListed = true;  // until a listing shows none
    SavedError first;  // of the first entry passed over
    bool incomplete = false;

    ~DirCopy()
    {
        if (dir)
            closedir(dir);
    }

    int OpenSource()
    {
        srcFd.Reset(openat(src.dirFd, src.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int listed = srcFd.Ok() ? fcntl(srcFd.Get(), F_DUPFD_CLOEXEC, 0) : -1;
        dir = listed >= 0 ? fdopendir(listed) : nullptr;
        if (!dir) {
            int err = errno;
            if (listed >= 0)
                close(listed);
            int code = err == EACCES ? VLIB_ERR_ACCESS : err == ENOENT ? VLIB_ERR_NO_FILE : 0;
            if (!code) {
                VLOG_ERR("failed to opendir: source dir name = %s, reason=[(%d)%m]", src.path.c_str(), err);
                code = VELM_ERR_COPY_OTHER;
            }
            ReportError(a, src.path, code);
            return Fail(code);
        }
        if (VLIBCFileFStat(srcFd.Get(), VELMST_BASIC | VELMST_ATTR | VELMST_CRTIME, &st) != 0) {
            VLOG_ERR("VLIBCFileStat: (%s), %s, velmerr=%x.", src.path.c_str(), strerror(errno), VLIBCErrGet());
            return Fail(errno == EACCES ? VLIB_ERR_ACCESS : errno == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_STAT);
        }
        return 0;
    }

    /* A folder this copy made must still be the one it made when it is opened (its parent
     * may be open to others): the caller's, closed to others. File systems that keep no
     * owners of their own (FAT, NTFS, CIFS) show the mount's. */
    bool OursAsMade(int fd) const
    {
        struct stat d;
        if (dstType == FS_TYPE_VFAT || dstType == FS_TYPE_NTFS || dstType == FS_TYPE_CIFS)
            return true;
        return fstat(fd, &d) == 0 && d.st_uid == geteuid() && (d.st_mode & 077) == 0;
    }

    int MakeDestination()
    {
        int code = 0;
        if (mkdirat(dst.dirFd, dst.name.c_str(), 0700) == 0) {
            created = true;
        } else if (errno == EEXIST) {
            existed = a.overwrite != 1;
            struct stat d;
            if (fstatat(dst.dirFd, dst.name.c_str(), &d, AT_SYMLINK_NOFOLLOW) != 0) {
                int err = errno;
                code = err == ENOENT ? VELM_ERR_COPY_IO : err == EACCES ? VLIB_ERR_ACCESS : 0;
                if (!code) {
                    VLOG_ERR("failed to stat destination path = %s, reason=[(%d)%m]", dst.path.c_str(), err);
                    code = VLIB_ERR_STAT;
                }
            } else if (!S_ISDIR(d.st_mode)) {
                code = VELM_ERR_COPY_NOT_DIR;
            }
        } else {
            code = MkdirCode(errno, dst.path);
        }
        if (!code) {
            dstFd.Reset(openat(dst.dirFd, dst.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!dstFd.Ok() || (created && !OursAsMade(dstFd.Get()))) {
                int err = dstFd.Ok() ? EPERM : errno;
                VLOG_ERR("failed to open dest path = %s, reason=[(%d)%s]", dst.path.c_str(), err,
                         err == EPERM ? "swapped while the copy made it" : strerror(err));
                code = err == ENOTDIR || err == ELOOP ? VELM_ERR_COPY_NOT_DIR
                       : err == EACCES || err == EPERM ? VLIB_ERR_ACCESS
                                                       : VELM_ERR_COPY_OTHER;
                dstFd.Reset();
            }
        }
        if (!code)
            return 0;
        ReportError(a, dst.path, code);
        return Fail(code);
    }

    /* One pass over the listing before the copy: with no "@eaDir" and no "._" file in
     * it, the files' companion step need not look for them one file at a time. A
     * listing that fails leaves every file to look. */
    void ListCompanions()
    {
        companionsListed = false;
        errno = 0;
        while (const struct dirent *e = readdir(dir)) {
            if (!strcmp(e->d_name, VELM_EA_DIR) || !strncmp(e->d_name, VELM_EA_AD_PREFIX, 2)) {
                companionsListed = true;
                break;
            }
        }
        if (errno != 0)
            companionsListed = true;
        rewinddir(dir);
    }

    void PassedOver()
    {
        if (!incomplete)
            first.Take();
        incomplete = true;
        if (VLIBCErrGet() == VELM_ERR_COPY_CANCELLED || a.blStopOnError)
            stopped = true;
    }

    /* The entry's type without following a link, or DT_UNKNOWN (passed over). */
    unsigned char EntryType(const struct dirent *e, const At &child)
    {
        if (e->d_type != DT_UNKNOWN)
            return e->d_type;
        struct stat cs;
        if (fstatat(child.dirFd, child.name.c_str(), &cs, AT_SYMLINK_NOFOLLOW) == 0)
            return IFTODT(cs.st_mode);
        VLIB_ERR(StatCode(errno, "failed to stat destination path", child.path));
        return DT_UNKNOWN;
    }

    int CopyEntry(const struct dirent *e)
    {
        At child = src.Child(srcFd.Get(), e->d_name), dchild = dst.Child(dstFd.Get(), e->d_name);
        if (child.path.size() >= kPathMax || dchild.path.size() >= kPathMax) {
            VLOG_ERR("path too long: [%s/%s]", src.path.c_str(), e->d_name);
            return Fail(VELM_ERR_COPY_NAME_TOO_LONG);
        }
        unsigned char type = EntryType(e, child);
        switch (type) {
        case DT_UNKNOWN: return -1;
        case DT_REG:
        case DT_LNK:
            return CopyFileCopy(child, dchild, pArgs, dstType, belowShare, nullptr,
                                {srcType, type, created, !companionsListed, FileRules(), links});
        case DT_DIR:
            return CopyDirectoryRecursive(child, dchild, pArgs, srcType, dstType, belowShare,
                                          FolderRules(e->d_name), links);
        default:
            if (rules != Rules::kCopy)
                return CopySpecialCopy(child, dchild, pArgs, dstType);
            SpecialPassedOver(child.path);
            return 0;
        }
    }

    Rules FileRules() const
    {
        return rules == Rules::kWholeTop ? Rules::kWhole : rules;
    }

    /* A companion folder of a copy that carries everything is copied as it stands. */
    Rules FolderRules(const char *szName) const
    {
        if (rules == Rules::kCopy || rules == Rules::kCompanions)
            return rules;
        return strcmp(szName, VELM_EA_DIR) == 0 ? Rules::kCompanions : Rules::kWhole;
    }

    void CopyEntries()
    {
        while (!stopped) {
            errno = 0;
            const struct dirent *e = readdir(dir);
            if (!e) {
                if (errno != 0) {
                    VLOG_ERR("failed to read directory %s, reason=[(%d)%m]", src.path.c_str(), errno);
                    VLIB_ERR(VELM_ERR_COPY_IO);
                    PassedOver();
                }
                return;
            }
            if (rules == Rules::kCopy ? Skipped(e->d_name) : SkippedWhole(srcFd.Get(), e->d_name, srcType, dstType, rules))
                continue;
            if (Cancelled(a)) {
                VLIB_ERR(VELM_ERR_COPY_CANCELLED);
                PassedOver();
                return;
            }
            if (CopyEntry(e) != 0)
                PassedOver();
            else if (a.blCleanArchiveBit)
                PLATFileAttrCtl(srcFd.Get(), F_CLRSMB_ARCHIVE);
        }
    }

    void SetMetadata()
    {
        int fd = dstFd.Get();
        SetAttributes(fd, dst.path.c_str(), st.st_ext[0], LOG_ERR);
        CopyAcl(a, srcFd.Get(), fd, src.path, dst.path);
        Companions();
        SetOwnerAndMode(fd, st.st_uid, st.st_gid, st.st_mode, a, dstType, created, dst.path);
        SetTimes(fd, dst.path, st);
    }

    /* The folder's own companions (they lie in its parent's companion folder). An incomplete
     * move keeps the source folder: its companions stay with it. A companion that did not
     * arrive makes a move or a copy that carries everything incomplete. */
    void Companions()
    {
        if (rules == Rules::kCompanions)
            return;
        VELMCOPYARGS ea = a;
        ea.blMove = a.blMove && !incomplete;
        velm::ea::CopyKnown known;
        known.everyCompanion = rules == Rules::kWholeTop;
        known.folderCarried = rules == Rules::kWhole;
        if (RunEACopy(ea, src.path.c_str(), dst.path.c_str(), srcType, dstType, belowShare, known) != 0 &&
            (rules != Rules::kCopy || ea.blMove))
            PassedOver();
    }

    /* The source's companion folder and then the source folder itself go through the
     * folders held open: nothing is removed through a link. */
    void RemoveSource()
    {
        if (velm::ea::RemoveEntryAt(srcFd.Get(), VELM_EA_DIR) != 0)
            VLOG_ERR("failed to remove(%s/%s), reason=[(%d)%m]", src.path.c_str(), VELM_EA_DIR, errno);
        if (unlinkat(src.dirFd, src.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && errno != EBUSY)
            VLOG_ERR("failed to remove(%s), reason=[(%d)%m]", src.path.c_str(), errno);
    }

    /* What the moved files' companion steps left in the source's companion folder (the
     * companions of no file of it) goes with the folder, each keeping its owner and mode;
     * one that cannot follow keeps the source folder. 0 / -1. */
    int MoveCompanionFolder()
    {
        struct stat ea;
        if (fstatat(srcFd.Get(), VELM_EA_DIR, &ea, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(ea.st_mode))
            return 0;
        VELMCOPYARGS keep = a;
        keep.blKeepOwner = 1;
        keep.overwrite = -1;
        int rc = CopyDirectoryRecursive(src.Child(srcFd.Get(), VELM_EA_DIR), dst.Child(dstFd.Get(), VELM_EA_DIR),
                                        &keep, srcType, dstType, belowShare, Rules::kCompanions, links);
        if (rc != 0)
            PassedOver();
        return rc;
    }

    int Run()
    {
        if (OpenSource() != 0 || FatName(dst, dstType, true) != 0 || MakeDestination() != 0)
            return -1;
        ListCompanions();
        CopyEntries();
        // A stopped copy leaves its folders as the source's, never root's alone.
        SetMetadata();
        if (incomplete)
            return first.Restore();
        if (a.blMove && !existed && rules == Rules::kCopy && MoveCompanionFolder() != 0)
            return first.Restore();
        if (a.blMove && !existed)
            RemoveSource();
        return 0;
    }
};

}  // namespace

int CopyDirectoryRecursive(const At &src, const At &dst, const VELMCOPYARGS *pArgs, int srcType,
                           int dstType, int belowShare, Rules rules, Links *links)
{
    const VELMCOPYARGS &a = Args(pArgs);
    try {
        if (a.blMove) {
            int rc = MoveByRename(src, dst, a, srcType, dstType, belowShare, rules);
            if (rc != kFallThrough)
                return rc;
        }
        DirCopy job(pArgs, src, dst, srcType, dstType, belowShare, rules, links);
        return job.Run();
    } catch (const std::bad_alloc &) {
        return Fail(VLIB_ERR_NO_MEMORY);
    }
}

}  // namespace velm::copy
