/*
 * Tells whether a service folder's data fits on the volume it is to move to: 0 if it fits, 1 if it
 * is too big, -1 on an error. CheckTargetFolderSize refuses null or empty required names, then
 * TargetFolderSize builds the old path, sizes the tree and compares it with the new volume's
 * available space.
 */
#include <syslog.h>

#include <string>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

int TargetFolderSize(const char *szFolder, const char *szMiddle, const char *szOldVolume,
                     const char *szNewVolume)
{
    std::string tree = std::string(szOldVolume) + "/";
    // The middle part is optional: null or empty gives volume/folder, otherwise
    // volume/middle/folder.
    if (szMiddle && *szMiddle)
        tree += std::string(szMiddle) + "/";
    tree += szFolder;
    if (tree.size() > VELM_SERVICE_MOVE_PATH_MAX) {
        VLIB_ERR(VELM_ERR_SERVICE_PATH_LONG);
        return -1;
    }
    uint64_t ullData = VELMFSGetFullDirSize(vlib::HostPath(tree).c_str());
    // A tree that is not there has nothing to move; one that could not be sized is not an
    // empty one: the move would fill the volume.
    if (ullData == 0 && VLIBCErrGet() != 0 && VLIBCErrGet() != VELM_ERR_NO_VOLUME) {
        VLIBCLog(LOG_ERR, "%s(%d) Failed to size %s [0x%04X]", __func__, __LINE__, tree.c_str(), VLIBCErrGet());
        return -1;
    }
    uint64_t ullRoom = VELMFSGetFSAvailSize(szNewVolume);
    // Data exactly as large as the room still counts as fitting.
    return ullData > ullRoom ? 1 : 0;
}

}  // namespace

int CheckTargetFolderSize(const char *szFolder, const char *szMiddle, const char *szOldVolume,
                          const char *szNewVolume)
{
    if (!szFolder || !*szFolder || !szOldVolume || !*szOldVolume || !szNewVolume || !*szNewVolume) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLIBCLog(LOG_ERR, "%s(%d) Bad parameters.", __func__, __LINE__);
        return -1;
    }
    return velm::Guarded(-1, [&] { return TargetFolderSize(szFolder, szMiddle, szOldVolume, szNewVolume); });
}
