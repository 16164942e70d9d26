#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "copy/copy_int.hpp"
#include "shareset_int.hpp"
#include "velm/copy.h"
#include "velm/ea.h"
#include "velm/fs.h"
#include "velm/volume.h"
#include "vlib/log.h"
#include "vlib/root.h"

using namespace velm::shareset;

namespace {

bool BothOnVolumes(const char *szSrc, const char *szDst)
{
    if (!szSrc || !szDst) {
        VLOG_ERR("Parameters error.");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    return PathIsCanonical(szSrc, false) && PathIsCanonical(szDst, false);
}

bool DestWritable(const char *szDst)
{
    VELMVOLINFOLIST vol = {};
    if (VELMMountVolInfoGet(szDst, &vol) != 0) {
        VLOG_ERR("Failed to get volume info = %s, velmerr=[0x%04X]", szDst, VLIBCErrGet());
        VLIB_ERR(VELM_ERR_VOL_NOT_MOUNTED);
        return false;
    }
    if (!vol.mounted || !vol.writable) {
        VLOG_ERR("%s is crashed", szDst);
        VLIB_ERR(VLIB_ERR_READONLY_FS);
        return false;
    }
    return true;
}

int ToTmp(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs)
{
    std::string tmp;
    if (!DestWritable(szDst) || !TmpPathOf(szDst, tmp))
        return -1;
    std::string tmpDir = tmp.substr(0, tmp.rfind('/'));
    if (!StagingMake(tmpDir, tmp))
        return -1;
    // Never a move; the ACL when options are given; the owners kept.
    VELMCOPYARGS local = ShareCopyArgs(pArgs, pArgs != nullptr);
    if (velm::copy::CopyDirectoryWhole(vlib::HostPath(szSrc).c_str(), vlib::HostPath(tmp).c_str(), &local) != 0) {
        int code = VLIBCErrGet();
        SHAREIRemoveDir(tmp.c_str(), VELM_SHARE_RMDIR_REMOVE);
        VLOG_ERR("Failed to copy share to other volume:%s, szDestPath:%s, velmerr=[0x%04X]", szSrc, tmp.c_str(),
                 code);
        VLIB_ERR(VELM_ERR_SHARE_COPY);
        return -1;
    }
    return 0;
}

/* The parent of a database folder of mysql, made when missing. */
bool MysqlParentMake(const std::string &dst)
{
    std::string parent = vlib::HostPath(dst.substr(0, dst.rfind('/')));
    if (IsFolder(parent))
        return true;
    EntryUnlink(parent);
    if (FolderMake(parent, 0700) == 0)
        return true;
    int err = errno;
    VLOG_ERR("Failed to mkdir : %s , reason=%m", parent.c_str());
    VLIB_ERR(err == ENOSPC ? VLIB_ERR_NO_SPACE : VELM_ERR_SHARE_MKDIR);
    return false;
}

/* What stands at the destination goes aside before the rename and is removed only after
 * it: the source itself (its data is the "@tmp" copy) or an empty folder; anything else
 * there holds data, and the move is refused with both copies kept. A failed rename puts it
 * back and keeps the "@tmp" copy. The source goes only once the new tree is durable, and
 * not at all with keepSource (its caller removes it once it has renewed what names it). */
int FromTmp(const char *szSrc, const char *szDst, bool keepSource)
{
    std::string tmp, dst = vlib::SysPath(szDst);
    if (!TmpPathOf(szDst, tmp))
        return -1;
    bool mysql = dst.substr(dst.rfind('/') + 1) == "mysql" && dst.find("@database") != std::string::npos;
    if (mysql && !MysqlParentMake(dst))
        return -1;
    const bool ownPlace = vlib::SysPath(szSrc) == dst;
    if (!ownPlace && !DestinationReplaceable(dst))
        return -1;
    char szAside[kPathMax + 1] = "";
    struct stat st;
    if (lstat(vlib::HostPath(dst).c_str(), &st) == 0 && VELMShareMove2Tmp(dst.c_str(), szAside, sizeof(szAside)) != 0) {
        VLOG_ERR("Failed to clean share at path : %s, velmerr=[0x%04X]", dst.c_str(), VLIBCErrGet());
        VLIB_ERR(VELM_ERR_SHARE_CLEAN);
        return -1;
    }
    if (PathRename(vlib::HostPath(tmp), vlib::HostPath(dst)) != 0) {
        int err = errno;
        VLOG_ERR("Failed to change share to other volume:%s, szDestPath:%s, errno=%d/%m", tmp.c_str(), dst.c_str(),
                 err);
        if (szAside[0] && PathRename(vlib::HostPath(szAside), vlib::HostPath(dst)) != 0)
            VLOG_ERR("Failed to put %s back from %s", dst.c_str(), szAside);
        VLIB_ERR(VELM_ERR_SHARE_MOVE);
        return -1;
    }
    if (szAside[0] && !ownPlace)
        AsideDrop(szAside);
    int rc = VELMEARename(vlib::HostPath(tmp).c_str(), vlib::HostPath(dst).c_str(), -1, nullptr) == 0 ? 0 : -1;
    FolderChmod(vlib::HostPath(dst), mysql ? 0700 : 0777);
    if (!mysql && AclToolAt("-copy", {vlib::HostPath(szSrc), vlib::HostPath(dst)}) != 0)
        VLOG_ERR("Failed to copy ACL from [%s] to [%s]", szSrc, dst.c_str());
    VLIBCLog(LOG_DEBUG, "%s:%d [%s][%s]", VLIB_SRC_FILE, __LINE__, szSrc, dst.c_str());
    if (!DataSynced(dst)) {
        if (szAside[0] && ownPlace)
            VLOG_ERR("The old copy of %s stays at %s", dst.c_str(), szAside);
        return -1;
    }
    // The old copy (the source, or the source set aside from its own place) goes last.
    const char *old = ownPlace ? (szAside[0] ? szAside : nullptr) : keepSource ? nullptr : szSrc;
    /* The source goes aside whole before its removal: a cut-off never leaves part of it at
     * its place, where a share put back would take it for its data. */
    char szOldAside[kPathMax + 1] = "";
    if (old == szSrc && VELMShareMove2Tmp(szSrc, szOldAside, sizeof(szOldAside)) == 0)
        old = szOldAside;
    if (old && SHAREIRemoveDir(old, VELM_SHARE_RMDIR_REMOVE) < 0)
        VLOG_ERR("Failed to remove the dir which path=%s and type=[0]", old);
    return rc;
}

int DropTmp(const char *szDst)
{
    std::string tmp;
    if (!szDst) {
        VLOG_ERR("Parameters error.");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!TmpPathOf(szDst, tmp))
        return -1;
    if (SHAREIRemoveDir(tmp.c_str(), VELM_SHARE_RMDIR_REMOVE) < 0) {
        VLOG_ERR("Failed to remove the dir which path =%s and type = [0]", tmp.c_str());
        return -1;
    }
    return 0;
}

/* A destination that holds data (a file, a folder with entries) is never copied into: an entry
 * of the source met there would be counted as copied and go with the source. An empty folder
 * there goes first, so that the copy makes the folder itself, closed to others until whole;
 * an empty mount point (an encryption's new store, mounted at the share's path) cannot go,
 * and takes the copy. */
bool DirectDestinationFree(const char *szDst)
{
    const std::string host = vlib::HostPath(vlib::SysPath(szDst));
    struct stat st;
    if (lstat(host.c_str(), &st) != 0 || FolderRmdir(host) == 0)
        return true;
    if (errno == EBUSY && VELMFSHasMountPoint(vlib::SysPath(szDst).c_str()) == 1)
        return DestinationReplaceable(szDst);
    VLOG_ERR("%s holds data: the move keeps it and puts nothing over it (%m)", szDst);
    VLIB_ERR(VELM_ERR_SHARE_CLEAN);
    return false;
}

int Direct(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs, bool keepSource)
{
    if (!DestWritable(szDst))
        return -1;
    if (!DirectDestinationFree(szDst))
        return -1;
    VELMCOPYARGS local = ShareCopyArgs(pArgs, pArgs != nullptr);
    if (velm::copy::CopyDirectoryWhole(vlib::HostPath(szSrc).c_str(), vlib::HostPath(szDst).c_str(), &local) != 0) {
        VLOG_ERR("Failed to copy share to other volume:%s, szDestPath:%s, velmerr=[0x%04X]", szSrc, szDst,
                 VLIBCErrGet());
        // The share stays whole at its source: the folder the copy made goes again.
        if (SHAREIRemoveDir(szDst, VELM_SHARE_RMDIR_REMOVE) < 0)
            VLOG_ERR("Failed to remove the dir which path=%s and type = [0]", szDst);
        VLIB_ERR(VELM_ERR_SHARE_COPY);
        return -1;
    }
    if (!DataSynced(szDst))
        return -1;
    if (keepSource)
        return 0;
    ErrKeep keep;
    char szAside[kPathMax + 1];
    if (VELMShareMove2Tmp(szSrc, szAside, sizeof(szAside)) != 0)
        VLOG_ERR("Move %s to @tmp failed. velmerr=0x%04x", szSrc, VLIBCErrGet());
    else if (SHAREIRemoveDir(szAside, VELM_SHARE_RMDIR_REMOVE) < 0)
        VLOG_ERR("Failed to remove the dir which path=%s and type = [0]", szAside);
    return 0;
}

}  // namespace

int VELMShareMove(const char *szSrc, const char *szDst, int step, struct _tag_VELMCOPYARGS *pArgs)
{
    const bool keepSource = (step & VELM_SHARE_MOVE_KEEP_SOURCE) != 0;
    if (keepSource && (step & ~VELM_SHARE_MOVE_KEEP_SOURCE) != VELM_SHARE_MOVE_FROM_TMP &&
        (step & ~VELM_SHARE_MOVE_KEEP_SOURCE) != VELM_SHARE_MOVE_ALL &&
        (step & ~VELM_SHARE_MOVE_KEEP_SOURCE) != VELM_SHARE_MOVE_DIRECT) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    step &= ~VELM_SHARE_MOVE_KEEP_SOURCE;
    try {
        switch (step) {
        case VELM_SHARE_MOVE_TO_TMP:
            return BothOnVolumes(szSrc, szDst) ? ToTmp(szSrc, szDst, pArgs) : -1;
        case VELM_SHARE_MOVE_FROM_TMP:
            return BothOnVolumes(szSrc, szDst) ? FromTmp(szSrc, szDst, keepSource) : -1;
        case VELM_SHARE_MOVE_ALL:
            if (!BothOnVolumes(szSrc, szDst))
                return -1;
            if (ToTmp(szSrc, szDst, pArgs) != 0) {
                VLOG_ERR("Failed to Copy share's data to @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc,
                         szDst, VLIBCErrGet());
                return -1;
            }
            if (FromTmp(szSrc, szDst, keepSource) != 0) {
                ErrKeep keep;
                VLOG_ERR("Failed to move share's data from @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc,
                         szDst, VLIBCErrGet());
                DropTmp(szDst);
                return -1;
            }
            return 0;
        case VELM_SHARE_MOVE_DROP_TMP:
            return DropTmp(szDst);
        case VELM_SHARE_MOVE_DIRECT:
            return BothOnVolumes(szSrc, szDst) ? Direct(szSrc, szDst, pArgs, keepSource) : -1;
        default:
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
