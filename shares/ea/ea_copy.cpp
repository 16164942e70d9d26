#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "ea_int.hpp"
#include "velm/copy.h"
#include "velm/ea_known.hpp"
#include "velm/fs.h"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

bool IsAdKind(int kind)
{
    return kind == FS_TYPE_VFAT || kind == FS_TYPE_NTFS;
}

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* Nothing at all at the path (a failed look-up is no answer). */
bool Missing(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool IsPlainPair(int srcKind, int dstKind)
{
    return (srcKind == FS_TYPE_EXT3 && dstKind == FS_TYPE_EXT3) || srcKind == FS_TYPE_CIFS ||
           dstKind == FS_TYPE_CIFS;
}

bool KindKeepsOwners(int kind)
{
    return kind != FS_TYPE_VFAT && kind != FS_TYPE_NTFS && kind != FS_TYPE_CIFS;
}

/* A companion carried between folders held open: in a move renamed where both lie on one file
 * system (a rename reads nothing and keeps owner and mode; both folders are synced, so that
 * the caller's removal of the source follows a durable move), else copied (CopyAt: owner and
 * mode kept, only what MayReadInto allows of a file of owner read). 0 renamed, 1 copied (a
 * move removes the source once every companion arrived), -1 not carried. */
int CarryAt(const CompanionDir &from, const std::string &fromName, const CompanionDir &to,
            const std::string &toName, bool move, uid_t owner)
{
    if (move && renameat(from.DirFd(), fromName.c_str(), to.DirFd(), toName.c_str()) == 0) {
        if (fsync(to.DirFd()) == 0 && fsync(from.DirFd()) == 0)
            return 0;
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (move && errno != EXDEV) {
        VLIB_ERR(VLIB_ERR_RENAME);
        return -1;
    }
    return CopyAt(from, fromName, to, toName, owner) == 0 ? 1 : -1;
}

/* Unlinks a "._" file through its folder walked with no link; 0, or -1 with errno. */
int UnlinkAd(const std::string &ad)
{
    std::string leaf;
    Fd dir(WalkPathParent(ad, leaf));
    return dir.Ok() ? unlinkat(dir.Get(), leaf.c_str(), 0) : -1;
}

/* Removes a file's per-file directory with all it holds, through its "@eaDir". */
int RemoveFileDirTree(const std::string &path)
{
    CompanionDir ea;
    int there = ea.Open(path, false);
    if (there <= 0)
        return there;
    return ea.RemoveAt(SplitPath(path).name);
}

struct Job {
    std::string src, dst;
    bool move, fileDir, fileIndex, mediaIndex;
    int srcKind, dstKind;
    std::string usedCompanion;  // the source companion of the companion step
    bool usedResource = false;  // it is the source's resource companion in its "@eaDir"
    CopyKnown known;
    // Every companion must arrive: a move, or a copy that its source's removal follows.
    bool every = false;
    // The source companions a move copied (rather than renamed): removed once all arrived.
    std::vector<const char *> copiedSuffixes;
    bool fileDirMoved = false;

    // A companion name that does not fit ends the copy without failing it.
    int PathFailure(const std::string &what)
    {
        if (VLIBCErrGet() == VELM_ERR_EA_NAME_TOO_LONG) {
            VLOG_ERR("filename too long: [%s].", what.c_str());
            return 0;
        }
        VLOG_ERR("Fail to generate path.[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }

    /* Whose companions are read: the file's own, or, where every companion must arrive and
     * the destination keeps owners, any (each copy keeps its owner and mode, so nothing is
     * opened to anyone it was closed to). */
    uid_t ReadOwner() const
    {
        return every && KindKeepsOwners(dstKind) ? (uid_t)-1 : OwnerOf(src);
    }

    // 1 to go on, 0 or -1 to end the copy with that result.
    int CompanionStep()
    {
        char srcAd[4096], dstAd[4096], res[4096], dir[4096];
        if (IsAdKind(srcKind) && IsAdKind(dstKind)) {
            if (VELMEAAdPath(src.c_str(), srcAd, sizeof(srcAd)) != 0)
                return PathFailure(src);
            if (VELMEAAdPath(dst.c_str(), dstAd, sizeof(dstAd)) != 0)
                return PathFailure(dst);
            if (PlainCopy(srcAd, dstAd, OwnerOf(src)) < 0) {
                VLIBCLog(LOG_ERR, "%s:%d(%s) Failed to cp -f %s.\n", VLIB_SRC_FILE, __LINE__, "VELMEACopy", srcAd);
                return -1;
            }
            usedCompanion = srcAd;
        } else if (IsAdKind(srcKind) && dstKind == FS_TYPE_EXT3) {
            if (VELMEAAdPath(src.c_str(), srcAd, sizeof(srcAd)) != 0)
                return PathFailure(src);
            if (VELMEAPath(VELM_EA_TYPE_EADIR, dst.c_str(), VELM_EA_RESOURCE, res, sizeof(res)) != 0)
                return PathFailure(dst);
            if (EACopyPrepareEADir(VELM_EA_TYPE_EADIR, dst.c_str(), dir, sizeof(dir)) != 0)
                return -1;
            if (int rc = AdoubleCopy(srcAd, res, VELM_EA_ADCOPY_FROM_AD, OwnerOf(src))) {
                VLOG_ERR("Failed to copy %s to %s, reason = %d.\n", srcAd, res, rc);
                return -1;
            }
            usedCompanion = srcAd;
        } else if (srcKind == FS_TYPE_EXT3 && IsAdKind(dstKind)) {
            int up = VELMEAUpgrade(src.c_str(), VELM_EA_RESOURCE);
            if (up < 0) {
                VLOG_ERR("Fail to upgrade %s. VelmErr=[0x%04X %s:%d]", src.c_str(), VLIBCErrGet(), VLIBCErrFileGet(),
                         VLIBCErrLineGet());
                return -1;
            }
            // Without resource data nothing is converted: unless every companion must
            // arrive, then the stream and the per-file directory still go.
            if (up == 2)
                return every ? 1 : 0;
            if (VELMEAPath(VELM_EA_TYPE_EADIR, src.c_str(), VELM_EA_RESOURCE, res, sizeof(res)) != 0)
                return PathFailure(src);
            if (VELMEAAdPath(dst.c_str(), dstAd, sizeof(dstAd)) != 0)
                return PathFailure(dst);
            char fatAd[4096];
            if (VELMCopyStrReplaceFatReservedChar(dstAd, fatAd, sizeof(fatAd)) != 0)
                return -1;
            if (int rc = AdoubleCopy(res, fatAd, VELM_EA_ADCOPY_TO_AD, OwnerOf(src))) {
                VLOG_ERR("Failed to copy %s to %s, reason = %d.", res, fatAd, rc);
                return -1;
            }
            usedCompanion = res;
            usedResource = true;
        }
        return 1;
    }

    /* The stream or resource companion (suffix) of the source carried to the destination's.
     * 0 (also when there is none), -1. */
    int CarrySuffix(const char *szSuffix)
    {
        std::string from, to;
        if (!CompanionPath(VELM_EA_TYPE_EADIR, src, szSuffix, 4096, from) ||
            !CompanionPath(VELM_EA_TYPE_EADIR, dst, szSuffix, 4096, to))
            return PathFailure(src) == 0 ? 0 : -1;
        CompanionDir srcEa, dstEa;
        struct stat st;
        const std::string fromName = SplitPath(from).name;
        int there = srcEa.Open(src, false);
        if (there <= 0 || !srcEa.StatAt(fromName, st))
            return there < 0 || (there > 0 && errno != ENOENT) ? -1 : 0;
        if (dstEa.Open(dst, true) != 1)
            return -1;
        int rc = CarryAt(srcEa, fromName, dstEa, SplitPath(to).name, move, ReadOwner());
        if (rc < 0) {
            VLOG_ERR("[0x%04X %s:%d]Failed to cp -f %s %s. %m", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet(),
                     from.c_str(), to.c_str());
            return -1;
        }
        if (rc == 1 && move)
            copiedSuffixes.push_back(szSuffix);
        return 0;
    }

    /* The attributes in the form the destination keeps them. 0 / -1. */
    int Convert()
    {
        if (!every || !IsPlainPair(srcKind, dstKind))
            return EACopyByFSType(src.c_str(), dst.c_str(), 0, srcKind, dstKind);
        if (srcKind == FS_TYPE_EXT3 &&
            (VELMEAUpgrade(src.c_str(), VELM_EA_RESOURCE) < 0 || VELMEAUpgrade(src.c_str(), VELM_EA_STREAM) < 0)) {
            VLOG_ERR("Fail to upgrade %s. VelmErr=[0x%04X %s:%d]", src.c_str(), VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            return -1;
        }
        int failed = CarrySuffix(VELM_EA_RESOURCE) != 0;
        failed += CarrySuffix(VELM_EA_STREAM) != 0;
        return failed ? -1 : 0;
    }

    bool IsRegular(int dfd, const struct dirent *ent)
    {
        struct stat st;
        if (srcKind != FS_TYPE_REISERFS && ent->d_type != DT_UNKNOWN)
            return ent->d_type == DT_REG;
        if (fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            VLOG_ERR("failed to stat src path = %s, reason=%s", ent->d_name, strerror(errno));
            return false;
        }
        return S_ISREG(st.st_mode);
    }

    // Every regular file of the source's per-file directory into an empty one of the
    // destination, both reached through their companion folders held open, so that a link
    // planted in either is never followed. Each keeps its owner and mode. Where every
    // companion must arrive, one that cannot be carried (or anything but a regular file)
    // fails the step; a move removes the source's directory only once all of it arrived.
    int FileDirStep(const std::string &srcPath)
    {
        CompanionDir dstEa, dstDir;
        if (PrepareFileDir(dst, dstEa, dstDir) != 0) {
            if (move) {
                if (mediaIndex)
                    IndexAdd(VELM_EA_INDEX_MEDIA, dst, nullptr, 2);
                if (fileIndex)
                    IndexAdd(VELM_EA_INDEX_FILE, src, nullptr, 2);
            }
            return -1;
        }
        CompanionDir srcEa, srcDir;
        std::string name = SplitPath(src).name;
        Dir d(srcEa.Open(src, false) == 1 && srcEa.OpenSub(name, false, srcDir) == 1 ? Listing(srcDir.DirFd())
                                                                                       : nullptr);
        if (!d.Get()) {
            VLOG_ERR("Failed to opendir %s, reason = %s.", srcPath.c_str(), strerror(errno));
            return -1;
        }
        const uid_t owner = ReadOwner();
        bool all = true;
        while (struct dirent *ent = readdir(d.Get())) {
            if (!strcmp(ent->d_name, ".") || !strcmp(ent->d_name, ".."))
                continue;
            if (!IsRegular(srcDir.DirFd(), ent)) {
                if (every)
                    VLOG_ERR("%s/%s is no regular file: it is not carried.", srcPath.c_str(), ent->d_name);
                all = false;
                continue;
            }
            if (CarryAt(srcDir, ent->d_name, dstDir, ent->d_name, move, owner) < 0) {
                VLOG_ERR("Failed to cp -f %s/%s. %m", srcPath.c_str(), ent->d_name);
                all = false;
            }
        }
        if (every && !all) {
            VLIB_ERR(VLIB_ERR_ACCESS);
            return -1;
        }
        fileDirMoved = move;
        return 0;
    }

    /* A move whose companions all arrived removes what is left of them at the source: the
     * copies' sources, the companions that became another form, the per-file directory. */
    void RemoveMovedSources(const std::string &srcDir)
    {
        for (const char *suffix : copiedSuffixes)
            if (UnlinkCompanion(src, suffix) != 0 && errno != ENOENT)
                VLOG_ERR("Failed to remove the %s companion of %s. %m", suffix, src.c_str());
        if (srcKind == FS_TYPE_EXT3 && IsAdKind(dstKind)) {
            int up = VELMEAUpgrade(src.c_str(), VELM_EA_STREAM);
            if (up == 0 || up == 1)
                UnlinkCompanion(src, VELM_EA_STREAM);
        }
        if (srcKind == FS_TYPE_EXT3 && dstKind == FS_TYPE_HFSPLUS) {
            UnlinkCompanion(src, VELM_EA_STREAM);
            UnlinkCompanion(src, VELM_EA_RESOURCE);
        }
        if ((IsAdKind(srcKind) || IsAdKind(dstKind)) && !usedCompanion.empty() &&
            (usedResource ? UnlinkCompanion(src, VELM_EA_RESOURCE) : UnlinkAd(usedCompanion)) != 0 &&
            errno != ENOENT)
            VLIB_ERR(VLIB_ERR_CHILD);
        if (fileDirMoved && RemoveFileDirTree(src) != 0)
            VLOG_ERR("Failed to rm -rf %s. %m", srcDir.c_str());
    }

    /* dstIsDir matters only to the media index of a copy. */
    void QueueIndex(bool dstIsDir)
    {
        if (move) {
            if (mediaIndex)
                IndexAdd(VELM_EA_INDEX_MEDIA, dst, src.c_str(), 4);
            if (fileIndex) {
                IndexAdd(VELM_EA_INDEX_FILE, src, nullptr, 6);
                IndexAdd(VELM_EA_INDEX_FILE, dst, nullptr, 3);
            }
            return;
        }
        if (mediaIndex)
            IndexAdd(VELM_EA_INDEX_MEDIA, dst, nullptr, dstIsDir ? 3 : 1);
        if (fileIndex)
            IndexAdd(VELM_EA_INDEX_FILE, dst, nullptr, 1);
    }

    // A native file copied to a native folder, with no "@eaDir" in its folder and no "._"
    // file beside it, has no companion to convert, upgrade or copy: the steps below would
    // each look for that folder again and find nothing. A path near the length limit takes
    // the steps, whose companion names may not fit.
    bool NothingToCarry()
    {
        if (!CopyCarriesNothing(src, dst, srcKind, dstKind))
            return false;
        if (known.nothingListed)
            return true;
        std::string eaDir;
        char ad[4096];
        return EADirPath(VELM_EA_TYPE_EADIR, src, 4096, eaDir) && Missing(eaDir) &&
               VELMEAAdPath(src.c_str(), ad, sizeof(ad)) == 0 && Missing(ad);
    }

    void Finish()
    {
        struct stat st;
        bool dstIsDir = mediaIndex && !move && stat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        QueueIndex(dstIsDir);
        if (!known.archiveSet)
            VELMEAArchiveBitSet(dst.c_str());
    }

    int Incomplete()
    {
        if (!VLIBCErrGet())
            VLIB_ERR(VELM_ERR_COPY_SHORT_WRITE);
        VLOG_ERR("the companions of %s did not all reach %s: %s", src.c_str(), dst.c_str(),
                 move ? "the source keeps them" : "the copy is incomplete");
        return -1;
    }

    int Run()
    {
        every = move || known.everyCompanion;
        // A moved file leaves nothing of its own behind: its per-file directory goes too.
        if ((!IsAdKind(srcKind) && !IsAdKind(dstKind)) || every)
            fileDir = true;
        if (NothingToCarry() || (known.folderCarried && IsPlainPair(srcKind, dstKind))) {
            Finish();
            return 0;
        }
        int step = CompanionStep();
        if (step <= 0)
            return step < 0 && every ? Incomplete() : step;
        // Nothing of the source goes before every companion reached the destination.
        if (Convert() != 0 && (every || known.folderCarried))
            return Incomplete();
        std::string srcDir;
        if (!EADirPath(VELM_EA_TYPE_FILEDIR, src, 4096, srcDir))
            return -1;
        bool dirStep = fileDir && !known.folderCarried && Exists(srcDir);
        if (dirStep && FileDirStep(srcDir) != 0)
            return every ? Incomplete() : -1;
        if (move) {
            RemoveMovedSources(srcDir);
            std::string srcRes;
            if (dirStep)
                RemoveEADirIfEmpty(srcDir);
            else if (CompanionPath(VELM_EA_TYPE_EADIR, src, VELM_EA_RESOURCE, 4096, srcRes))
                RemoveEADirIfEmpty(srcRes);
        }
        Finish();
        return 0;
    }
};

}  // namespace

int velm::ea::UnlinkCompanion(const std::string &path, const char *szSuffix)
{
    std::string companion;
    CompanionDir ea;
    int there = CompanionPath(VELM_EA_TYPE_EADIR, path, szSuffix, 4096, companion) ? ea.Open(path, false) : -1;
    if (there <= 0) {
        errno = there == 0 ? ENOENT : EPERM;
        return -1;
    }
    return unlinkat(ea.DirFd(), companion.substr(companion.rfind('/') + 1).c_str(), 0);
}

bool velm::ea::CopyCarriesNothing(const std::string &src, const std::string &dst, int srcKind,
                                  int dstKind)
{
    constexpr size_t kRoom = 64;
    return srcKind == FS_TYPE_EXT3 && dstKind == FS_TYPE_EXT3 && src.size() + kRoom <= 4095 &&
           dst.size() + kRoom <= 4095;
}

namespace {

int DetectCopyKinds(Job &job)
{
    if (job.srcKind == -1 && (job.srcKind = FsKind(job.src)) == -1) {
        VLIBCLog(LOG_ERR, "%s:%d(%s) Failed to get fs type of %s.\n", VLIB_SRC_FILE, __LINE__, "VELMEACopy",
                 job.src.c_str());
        return -1;
    }
    if (job.dstKind != -1)
        return 0;
    size_t slash = job.dst.rfind('/');
    if (slash == std::string::npos) {
        VLIBCLog(LOG_ERR, "%s:%d(%s) Failed to strrchr '/' of %s, reason=%s.\n", VLIB_SRC_FILE, __LINE__, "VELMEACopy",
                 job.dst.c_str(), strerror(errno));
        return -1;
    }
    std::string dir = slash == 0 ? std::string("/") : job.dst.substr(0, slash);
    if ((job.dstKind = FsKind(dir)) == -1) {
        VLIBCLog(LOG_ERR, "%s:%d(%s) Failed to get fs type of %s.\n", VLIB_SRC_FILE, __LINE__, "VELMEACopy",
                 dir.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int VELMEACopy(const char *szSrc, const char *szDst, int blMove, int blFileDir, int srcKind, int dstKind,
               int blFileIndex, int blMediaIndex)
{
    return CopyWithKnown(szSrc, szDst, blMove, blFileDir, srcKind, dstKind, blFileIndex, blMediaIndex, {});
}

int velm::ea::CopyWithKnown(const char *szSrc, const char *szDst, int blMove, int blFileDir, int srcKind,
                            int dstKind, int blFileIndex, int blMediaIndex, const CopyKnown &known)
{
    if (!szSrc || !szDst || !*szSrc || !*szDst) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        Job job{szSrc, szDst, blMove != 0, blFileDir != 0, blFileIndex != 0, blMediaIndex != 0, srcKind, dstKind, {},
                false, known, false, {}, false};
        if (DetectCopyKinds(job) != 0)
            return -1;
        return job.Run();
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
