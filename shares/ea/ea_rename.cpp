#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

bool SameFile(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int MoveOne(const std::string &from, const std::string &to)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno == EXDEV && RunTool("/bin/mv", from.c_str(), to.c_str()) == 0)
        return 0;
    VLIB_ERR(VLIB_ERR_RENAME);
    return -1;
}

// One companion of a file (type 0 the per-file directory, type 1 the companion with the
// suffix) moved to the new file's name.
int RenameOne(int type, const std::string &oldPath, const std::string &newPath, const char *szSuffix)
{
    std::string from, to, parent;
    if (type == VELM_EA_TYPE_FILEDIR) {
        if (!EADirPath(type, oldPath, 4096, from) || !EADirPath(type, newPath, 4096, to))
            return -1;
        if (!Exists(from))
            return 0;
    } else {
        int up = VELMEAUpgrade(oldPath.c_str(), szSuffix);
        if (up == 2)
            return 0;
        if (up < 0 || !CompanionPath(type, oldPath, szSuffix, 4096, from) ||
            !CompanionPath(type, newPath, szSuffix, 4096, to))
            return -1;
        if (!Exists(from))
            return 0;
    }
    if (type == VELM_EA_TYPE_FILEDIR && Exists(to) && !SameFile(from, to) &&
        RemoveCompanions(VELM_EA_TYPE_FILEDIR, newPath, false) != 0)
        return -1;
    if (!EADirPath(VELM_EA_TYPE_EADIR, newPath, 4096, parent) || VELMEAMkdir(0, parent.c_str()) != 0)
        return -1;
    if (MoveOne(from, to) != 0)
        return -1;
    RemoveEADirIfEmpty(from);
    return 0;
}

int RenameAd(const std::string &oldPath, const std::string &newPath)
{
    char oldAd[4096], newAd[4096];
    if (VELMEAAdPath(oldPath.c_str(), oldAd, sizeof(oldAd)) != 0 || !Exists(oldAd))
        return 0;
    int failed = 0;
    if (VELMEAAdPath(newPath.c_str(), newAd, sizeof(newAd)) != 0)
        return -1;
    if (Exists(newAd) && !SameFile(oldAd, newAd))
        unlink(newAd);
    if (rename(oldAd, newAd) != 0) {
        VLIB_ERR(VLIB_ERR_RENAME);
        failed--;
    }
    if (RenameOne(VELM_EA_TYPE_FILEDIR, oldPath, newPath, nullptr) != 0)
        failed--;
    return failed;
}

int Rename(const std::string &oldPath, const std::string &newPath, int kind, const VELMEA_INDEX_FLAGS *pFlags)
{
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
        ret += RenameOne(VELM_EA_TYPE_EADIR, oldPath, newPath, VELM_EA_RESOURCE) != 0 ? -1 : 0;
        ret += RenameOne(VELM_EA_TYPE_EADIR, oldPath, newPath, VELM_EA_STREAM) != 0 ? -1 : 0;
        ret += RenameOne(VELM_EA_TYPE_FILEDIR, oldPath, newPath, nullptr) != 0 ? -1 : 0;
    }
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
