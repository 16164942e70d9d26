// A directory tree copied or moved. An entry that fails makes the copy incomplete: the
// rest is still copied, the first entry's code is returned, and a move keeps its source
// directory. Special files (devices, FIFOs, sockets) are passed over and counted.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "copy_int.hpp"
#include "platform/fattr.h"
#include "velm/ea.h"
#include "velm/fs.h"
#include "vlib/log.h"
#include "vlib/proc_run.hpp"

namespace velm::copy {
namespace {

int Fail(int code)
{
    VLIB_ERR(code);
    return -1;
}

constexpr int kFallThrough = 1;

int MoveByRename(const std::string &src, const std::string &dst, const VELMCOPYARGS &a,
                 int srcType, int dstType, int belowShare)
{
    if (rename(src.c_str(), dst.c_str()) != 0) {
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
            VLOG_ERR("rename fail from(%s) to(%s) reason[(%d)%m]", src.c_str(), dst.c_str(), err);
            return Fail(err == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_ACCESS);
        default:
            VLOG_ERR("rename [%s] to [%s] fail reason[(%d)%m]", src.c_str(), dst.c_str(), err);
            return Fail(VELM_ERR_COPY_OTHER);
        }
    }
    struct stat st;
    if (lstat(dst.c_str(), &st) != 0) {
        VLOG_ERR("failed to get size of [%s], reason=[(%d)%m]", dst.c_str(), errno);
        return Fail(VLIB_ERR_STAT);
    }
    if (a.pfnProgress)
        a.pfnProgress(VELMFSGetFullDirSize(dst.c_str()), 0);
    RunEACopy(a, src.c_str(), dst.c_str(), srcType, dstType, belowShare);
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

struct DirCopy {
    DirCopy(const VELMCOPYARGS *p, const char *szSrc, const char *szDst, int sType, int dType,
            int below)
        : pArgs(p), a(Args(p)), src(szSrc), dst(szDst), srcType(sType), dstType(dType),
          belowShare(below)
    {
    }
    const VELMCOPYARGS *pArgs;
    const VELMCOPYARGS &a;
    std::string src, dst;
    int srcType, dstType, belowShare;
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
        int fd = open(src.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!dir) {
            int err = errno;
            if (fd >= 0)
                close(fd);
            int code = err == EACCES ? VLIB_ERR_ACCESS : err == ENOENT ? VLIB_ERR_NO_FILE : 0;
            if (!code) {
                VLOG_ERR("failed to opendir: source dir name = %s, reason=[(%d)%m]", src.c_str(), err);
                code = VELM_ERR_COPY_OTHER;
            }
            ReportError(a, src, code);
            return Fail(code);
        }
        if (VLIBCFileFStat(dirfd(dir), VELMST_BASIC | VELMST_ATTR | VELMST_CRTIME, &st) != 0) {
            VLOG_ERR("VLIBCFileStat: (%s), %s, velmerr=%x.", src.c_str(), strerror(errno), VLIBCErrGet());
            return Fail(errno == EACCES ? VLIB_ERR_ACCESS : errno == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_STAT);
        }
        return 0;
    }

    int MakeDestination()
    {
        if (mkdir(dst.c_str(), 0700) == 0) {
            created = true;
            return 0;
        }
        int err = errno, code = 0;
        if (err == EEXIST) {
            existed = a.overwrite != 1;
            struct stat d;
            if (lstat(dst.c_str(), &d) != 0) {
                err = errno;
                code = err == ENOENT ? VELM_ERR_COPY_IO : err == EACCES ? VLIB_ERR_ACCESS : 0;
                if (!code) {
                    VLOG_ERR("failed to stat destination path = %s, reason=[(%d)%m]", dst.c_str(), err);
                    code = VLIB_ERR_STAT;
                }
            } else if (!S_ISDIR(d.st_mode)) {
                code = VELM_ERR_COPY_NOT_DIR;
            }
        } else {
            code = MkdirCode(err, dst);
        }
        if (!code)
            return 0;
        ReportError(a, dst, code);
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
    unsigned char EntryType(const struct dirent *e, const std::string &child)
    {
        if (e->d_type != DT_UNKNOWN)
            return e->d_type;
        VELMSTAT cs;
        if (VLIBCFileLStat(child.c_str(), VELMST_BASIC, &cs) == 0)
            return IFTODT(cs.st_mode);
        VLIB_ERR(StatCode(errno, "failed to stat destination path", child));
        return DT_UNKNOWN;
    }

    int CopyEntry(const struct dirent *e)
    {
        std::string child = src + "/" + e->d_name, dchild = dst + "/" + e->d_name;
        if (child.size() >= kPathMax || dchild.size() >= kPathMax) {
            VLOG_ERR("path too long: [%s/%s]", src.c_str(), e->d_name);
            return Fail(VELM_ERR_COPY_NAME_TOO_LONG);
        }
        unsigned char type = EntryType(e, child);
        switch (type) {
        case DT_UNKNOWN: return -1;
        case DT_REG:
        case DT_LNK:
            return CopyFileCopy(child.c_str(), dchild.c_str(), pArgs, dstType, belowShare, nullptr,
                                {srcType, type, created, !companionsListed});
        case DT_DIR:
            return CopyDirectoryRecursive(child.c_str(), dchild.c_str(), pArgs, srcType, dstType,
                                          belowShare);
        default:
            SpecialPassedOver(child);
            return 0;
        }
    }

    void CopyEntries()
    {
        while (!stopped) {
            errno = 0;
            const struct dirent *e = readdir(dir);
            if (!e) {
                if (errno != 0) {
                    VLOG_ERR("failed to read directory %s, reason=[(%d)%m]", src.c_str(), errno);
                    VLIB_ERR(VELM_ERR_COPY_IO);
                    PassedOver();
                }
                return;
            }
            if (Skipped(e->d_name))
                continue;
            if (Cancelled(a)) {
                VLIB_ERR(VELM_ERR_COPY_CANCELLED);
                PassedOver();
                return;
            }
            if (CopyEntry(e) != 0)
                PassedOver();
            else if (a.blCleanArchiveBit && VELMBackupCleanDirArchiveBit(src.c_str()) != 0)
                VLOG_ERR("VELMBackupCleanDirArchiveBit() failed!! szDir=[%s], velmerr=[0x%04X]",
                         src.c_str(), VLIBCErrGet());
        }
    }

    int SetMetadata()
    {
        int fd = open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            if (err == EACCES || err == ENOENT)
                return Fail(err == EACCES ? VLIB_ERR_ACCESS : VELM_ERR_COPY_IO);
            VLOG_ERR("failed to open dest path = %s, reason=[(%d)%m]", dst.c_str(), err);
            return Fail(VELM_ERR_COPY_OTHER);
        }
        SetAttributes(fd, dst.c_str(), st.st_ext[0], LOG_ERR);
        CopyAcl(a, src.c_str(), dst.c_str());
        // An incomplete move keeps the source folder: its companions stay with it.
        VELMCOPYARGS ea = a;
        ea.blMove = a.blMove && !incomplete;
        RunEACopy(ea, src.c_str(), dst.c_str(), srcType, dstType, belowShare);
        SetOwner(fd, st.st_uid, st.st_gid, a, dstType);
        if (created && fchmod(fd, st.st_mode & 07777) != 0 && dstType != kFsFat)
            VLOG_ERR("failed to chmod [%s] (errno:%d %m)", dst.c_str(), errno);
        SetTimes(fd, dst.c_str(), st);
        close(fd);
        return 0;
    }

    void RemoveSource()
    {
        std::string eaDir = src + "/" VELM_EA_DIR;
        if (eaDir.size() <= 4095)
            vlib::RunRooted("/bin/rm", "-rf", eaDir.c_str());
        if (remove(src.c_str()) != 0 && errno != ENOENT && errno != EBUSY)
            VLOG_ERR("failed to remove(%s), reason=[(%d)%m]", src.c_str(), errno);
    }

    int Run()
    {
        if (OpenSource() != 0 || FatName(dst, dstType, true) != 0 || MakeDestination() != 0)
            return -1;
        ListCompanions();
        CopyEntries();
        // A stopped copy leaves its folders as the source's, never root's alone.
        int meta = SetMetadata();
        if (incomplete)
            return first.Restore();
        if (meta != 0)
            return -1;
        if (a.blMove && !existed)
            RemoveSource();
        return 0;
    }
};

}  // namespace

int CopyDirectoryRecursive(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs,
                           int srcType, int dstType, int belowShare)
{
    if (!szSrc || !szDst)
        return Fail(VLIB_ERR_BAD_PARAM);
    const VELMCOPYARGS &a = Args(pArgs);
    try {
        if (a.blMove) {
            int rc = MoveByRename(szSrc, szDst, a, srcType, dstType, belowShare);
            if (rc != kFallThrough)
                return rc;
        }
        DirCopy job(pArgs, szSrc, szDst, srcType, dstType, belowShare);
        return job.Run();
    } catch (const std::bad_alloc &) {
        return Fail(VLIB_ERR_NO_MEMORY);
    }
}

}  // namespace velm::copy
