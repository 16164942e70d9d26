/*
 * Removes what is kept beside a file, by filesystem kind: the "._" file and per-file directory on
 * VFAT and NTFS, the per-file directory and suffix companions on the others, nothing on HFS+. The
 * indexes are told afterwards, and the archive bit is set except on those three kinds. The
 * keep-stream entry point hands its choice down through gKeepStream, set for the length of one
 * call.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

bool gKeepStream = false;

int RemoveAd(const std::string &path)
{
    char ad[4096];
    if (VELMEAAdPath(path.c_str(), ad, sizeof(ad)) != 0) {
        // A "._" name that would be too long is taken as no such file, and the removal goes on.
        if (VLIBCErrGet() != VELM_ERR_EA_NAME_TOO_LONG)
            return -1;
    } else {
        // Through its folder walked with no link at any component.
        std::string leaf;
        Fd dir(WalkPathParent(ad, leaf));
        // A missing folder or file counts as already removed.
        if (!dir.Ok() ? errno != ENOENT : unlinkat(dir.Get(), leaf.c_str(), 0) != 0 && errno != ENOENT) {
            VLIB_ERR(VELM_ERR_EA_NOT_REMOVABLE);
            return -1;
        }
    }
    RemoveCompanions(VELM_EA_TYPE_FILEDIR, path, false);
    return 0;
}

int Remove(const char *szPath, int kind, const VELMEA_INDEX_FLAGS *pFlags)
{
    std::string path = szPath;
    if (kind == -1)
        kind = DetectKind(path, true);
    if (kind == -1) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    int ret = 0;
    if (kind == FS_TYPE_VFAT || kind == FS_TYPE_NTFS) {
        if (RemoveAd(path) != 0)
            return -1;
    } else if (kind != FS_TYPE_HFSPLUS) {
        // Both removals run before either result is judged, so a failure of the first does not
        // skip the second.
        int dirRc = RemoveCompanions(VELM_EA_TYPE_FILEDIR, path, false);
        int fileRc = RemoveCompanions(VELM_EA_TYPE_EADIR, path, gKeepStream);
        ret = dirRc == 0 && fileRc == 0 ? 0 : -1;
    }
    // Reached even when ret is -1; a null pFlags selects both indexes.
    if (!pFlags || pFlags->blMediaIndex)
        IndexAdd(VELM_EA_INDEX_MEDIA, path, nullptr, 7);
    if (!pFlags || pFlags->blFileIndex)
        IndexAdd(VELM_EA_INDEX_FILE, path, nullptr, 6);
    if (kind != FS_TYPE_VFAT && kind != FS_TYPE_NTFS && kind != FS_TYPE_HFSPLUS)
        VELMEAArchiveBitSet(szPath);
    return ret;
}

}  // namespace

int VELMEARemove(const char *szPath, int kind, const VELMEA_INDEX_FLAGS *pFlags)
{
    if (!szPath || !*szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return Remove(szPath, kind, pFlags);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}

int VELMEARemoveKeepStream(const char *szPath, int kind)
{
    gKeepStream = true;
    int rc = VELMEARemove(szPath, kind, nullptr);
    gKeepStream = false;
    return rc;
}
