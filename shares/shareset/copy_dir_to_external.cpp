#include <sys/stat.h>

#include "copy/copy_int.hpp"
#include "shareset_int.hpp"
#include "velm/copy.h"
#include "vlib/log.h"
#include "vlib/root.h"

using namespace velm::shareset;

namespace {

/* Steps 2 and 3: the source copied into "@tmp" beside the destination. What else stands
 * in that "@tmp" (another move's copy, data waiting for removal) is left alone. */
bool Stage(const char *szSrc, const std::string &tmpDir, const std::string &staged, const VELMCOPYARGS *pArgs)
{
    if (!StagingMake(tmpDir, staged))
        return false;
    // The source stays whole until the copy stands in place: its files are copied, never moved.
    VELMCOPYARGS copy = ShareCopyArgs(pArgs, false);
    if (velm::copy::CopyDirectoryWhole(vlib::HostPath(szSrc).c_str(), vlib::HostPath(staged).c_str(), &copy) != 0) {
        int code = VLIBCErrGet();
        SHAREIRemoveDir(staged.c_str(), VELM_SHARE_RMDIR_REMOVE);
        VLOG_ERR("Failed to copy share to other volume:%s, szDestPath:%s, velmerr=[0x%04X]", szSrc, staged.c_str(),
                 code);
        VLIB_ERR(VELM_ERR_SHARE_COPY);
        return false;
    }
    return true;
}

/* Step 4: the staged copy renamed into place (one file system); an empty folder that
 * stood there goes aside first and is removed only after the rename (anything else there
 * holds data, and the move is refused). */
bool PutInPlace(const std::string &staged, const std::string &dst)
{
    if (!DestinationReplaceable(dst))
        return false;
    char szAside[kPathMax + 1] = "";
    struct stat st;
    if (lstat(vlib::HostPath(dst).c_str(), &st) == 0 && VELMShareMove2Tmp(dst.c_str(), szAside, sizeof(szAside)) != 0) {
        VLOG_ERR("Failed to clean share at path : %s, velmerr=[0x%04X]", dst.c_str(), VLIBCErrGet());
        VLIB_ERR(VELM_ERR_SHARE_CLEAN);
        return false;
    }
    if (FolderRename(staged, dst) != 0) {
        VLOG_ERR("Failed to change share to other volume:%s, szDestPath:%s, velmerr=[0x%04X]", staged.c_str(),
                 dst.c_str(), VLIBCErrGet());
        if (szAside[0] && FolderRename(szAside, dst) != 0)
            VLOG_ERR("Failed to put %s back from %s", dst.c_str(), szAside);
        VLIB_ERR(VELM_ERR_SHARE_MOVE);
        return false;
    }
    if (szAside[0])
        AsideDrop(szAside);
    FolderChmod(vlib::HostPath(dst), 0777);
    return true;
}

}  // namespace

int VELMCopyDirToExternal(const char *szSrc, const char *szDst, int keepSource, const struct _tag_VELMCOPYARGS *pArgs)
{
    if (!szSrc || !szDst || !*szSrc || !*szDst) {
        VLOG_ERR("Parameters error.");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        if (!PathIsCanonical(szSrc, false) || !PathIsCanonical(szDst, false))
            return -1;
        const std::string dst = vlib::SysPath(szDst);
        const std::string tmpDir = dst.substr(0, dst.rfind('/')) + "/@tmp";
        const std::string staged = tmpDir + dst.substr(dst.rfind('/'));
        if (!Stage(szSrc, tmpDir, staged, pArgs)) {
            VLOG_ERR("Failed to Copy share's data to @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc,
                     dst.c_str(), VLIBCErrGet());
            return -1;
        }
        if (!PutInPlace(staged, dst)) {
            ErrKeep keep;
            if (SHAREIRemoveDir(staged.c_str(), VELM_SHARE_RMDIR_REMOVE) < 0)
                VLOG_ERR("Failed to remove the dir which path = %s and type = [0]", staged.c_str());
            VLOG_ERR("Failed to move share's data from @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc,
                     dst.c_str(), VLIBCErrGet());
            return -1;
        }
        if (!DataSynced(dst))
            return -1;
        if (!keepSource && SHAREIRemoveDir(szSrc, VELM_SHARE_RMDIR_REMOVE) < 0)
            VLOG_ERR("Failed to remove the dir which path =%s and type = [0]", szSrc);
        return 0;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
