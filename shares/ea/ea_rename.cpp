/*
 * Moves a file's companions to the name the file is renamed to, then tells the indexes and sets
 * the archive bit. VFAT and NTFS go through RenameAd, which moves the "._" file and then the
 * per-file directory; the other kinds make three RenameOne calls. Having nothing to move counts as
 * success. Failures add up to a negative result, and one failed companion does not stop the next
 * from being tried.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

/* Moves a companion between the two "@eaDir" folders held open; 0, or -1 with 0x2800. */
int MoveOne(const CompanionDir &from, const std::string &fromName, const CompanionDir &to,
            const std::string &toName)
{
    if (renameat(from.DirFd(), fromName.c_str(), to.DirFd(), toName.c_str()) == 0)
        return 0;
    // Logged before the error code is set, while %m still describes the failed renameat.
    VLOG_ERR("Failed to move %s/%s to %s/%s. %m", from.Path().c_str(), fromName.c_str(), to.Path().c_str(),
             toName.c_str());
    VLIB_ERR(VLIB_ERR_RENAME);
    return -1;
}

/* The name of a companion inside its "@eaDir": the per-file directory (type 0) or the
 * companion with the suffix. */
bool CompanionName(int type, const std::string &path, const char *szSuffix, std::string &name)
{
    if (type == VELM_EA_TYPE_FILEDIR) {
        if (!EADirPath(type, path, 4096, name))
            return false;
        name = SplitPath(path).name;
        return true;
    }
    if (!CompanionPath(type, path, szSuffix, 4096, name))
        return false;
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is kept.
    name = name.substr(name.rfind('/') + 1);
    return true;
}

// One companion of a file (type 0 the per-file directory, type 1 the companion with the
// suffix) moved to the new file's name, through both "@eaDir" folders held open: a link
// planted at a companion name is refused, never followed.
int RenameOne(int type, const std::string &oldPath, const std::string &newPath, const char *szSuffix)
{
    if (type == VELM_EA_TYPE_EADIR) {
        int up = VELMEAUpgrade(oldPath.c_str(), szSuffix);
        // A result of 2 ends the move as a success with nothing renamed; only a negative one is a
        // failure.
        if (up == 2)
            return 0;
        if (up < 0)
            return -1;
    }
    std::string fromName, toName;
    if (!CompanionName(type, oldPath, szSuffix, fromName) || !CompanionName(type, newPath, szSuffix, toName))
        return -1;
    CompanionDir from;
    int there = from.Open(oldPath, false);
    struct stat fromSt;
    // No source folder or no companion in it is success; only a refused or failed open gives -1.
    if (there <= 0 || !from.StatAt(fromName, fromSt))
        return there < 0 ? -1 : 0;
    CompanionDir to;
    // Created when missing, and only now, so a file without companions leaves no empty folder at
    // the new place.
    if (to.Open(newPath, true) != 1)
        return -1;
    struct stat toSt;
    // renameat replaces a plain file by itself but fails on a directory that is not empty, so an
    // old per-file directory at the target goes first. The device and inode comparison spares it
    // when both names lead to the same directory, as in a rename that changes only case where case
    // is ignored; removing it then would destroy the source.
    if (type == VELM_EA_TYPE_FILEDIR && to.StatAt(toName, toSt) &&
        (toSt.st_dev != fromSt.st_dev || toSt.st_ino != fromSt.st_ino) && to.RemoveAt(toName) != 0) {
        VLIB_ERR(VELM_ERR_EA_NOT_REMOVABLE);
        return -1;
    }
    if (MoveOne(from, fromName, to, toName) != 0)
        return -1;
    // The result is ignored: the move is already done, and other files' companions may still be in
    // the folder.
    from.RemoveIfEmpty();
    return 0;
}

// Both "._" files are reached through their folders walked with no link at any component.
int RenameAd(const std::string &oldPath, const std::string &newPath)
{
    char oldAd[4096], newAd[4096];
    std::string oldLeaf, newLeaf;
    struct stat os, ns;
    if (VELMEAAdPath(oldPath.c_str(), oldAd, sizeof(oldAd)) != 0)
        return 0;
    Fd from(WalkPathParent(oldAd, oldLeaf));
    if (!from.Ok() || fstatat(from.Get(), oldLeaf.c_str(), &os, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    int failed = 0;
    // A "._" file is known to exist from here on, so failing to name or reach its new place is an
    // error, unlike the checks above.
    if (VELMEAAdPath(newPath.c_str(), newAd, sizeof(newAd)) != 0)
        return -1;
    Fd to(WalkPathParent(newAd, newLeaf));
    if (!to.Ok())
        return -1;
    // Clears a different file from the target name; the same inode under both names is the source
    // itself and must stay.
    if (fstatat(to.Get(), newLeaf.c_str(), &ns, AT_SYMLINK_NOFOLLOW) == 0 &&
        (ns.st_dev != os.st_dev || ns.st_ino != os.st_ino))
        unlinkat(to.Get(), newLeaf.c_str(), 0);
    if (renameat(from.Get(), oldLeaf.c_str(), to.Get(), newLeaf.c_str()) != 0) {
        VLIB_ERR(VLIB_ERR_RENAME);
        failed--;
    }
    // Tried even when the "._" rename failed; with both failing the result is -2.
    if (RenameOne(VELM_EA_TYPE_FILEDIR, oldPath, newPath, nullptr) != 0)
        failed--;
    return failed;
}

int Rename(const std::string &oldPath, const std::string &newPath, int kind, const VELMEA_INDEX_FLAGS *pFlags)
{
    // The kind is detected from the new path, not the old one.
    if (kind == -1)
        kind = DetectKind(newPath, false);
    if (kind == -1) {
        VLOG_ERR("Fail to detect FileSystem type. Need ABSOLUTE PATH.");
        return -1;
    }
    int ret = 0;
    bool ad = kind == FS_TYPE_VFAT || kind == FS_TYPE_NTFS;
    if (ad) {
        ret = RenameAd(oldPath, newPath);
    } else {
        // Each failure adds -1: if both suffix companions fail and the per-file directory moves,
        // ret is -2. Callers should test for nonzero, not for -1.
        ret += RenameOne(VELM_EA_TYPE_EADIR, oldPath, newPath, VELM_EA_RESOURCE) != 0 ? -1 : 0;
        ret += RenameOne(VELM_EA_TYPE_EADIR, oldPath, newPath, VELM_EA_STREAM) != 0 ? -1 : 0;
        ret += RenameOne(VELM_EA_TYPE_FILEDIR, oldPath, newPath, nullptr) != 0 ? -1 : 0;
    }
    // The indexes get both names even when a companion failed to move; a null pFlags selects both.
    if (!pFlags || pFlags->blMediaIndex)
        IndexAdd(VELM_EA_INDEX_MEDIA, newPath, oldPath.c_str(), 4);
    if (!pFlags || pFlags->blFileIndex)
        IndexAdd(VELM_EA_INDEX_FILE, newPath, oldPath.c_str(), 4);
    if (!ad)
        VELMEAArchiveBitSet(newPath.c_str());
    return ret;
}

}  // namespace

int VELMEARename(const char *szOld, const char *szNew, int kind, const VELMEA_INDEX_FLAGS *pFlags)
{
    if (!szOld || !szNew || !*szOld || !*szNew) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return Rename(szOld, szNew, kind, pFlags);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
