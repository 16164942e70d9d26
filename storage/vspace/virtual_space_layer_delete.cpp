/*
 * Removes one space's line from the status file, or the whole file when no key is given, and can
 * refresh the copy afterwards. A missing file counts as already done and takes no lock.
 */
#include <unistd.h>

#include <string>

#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vspace_int.hpp"

int VELMVSpaceLayerDelete(const char *szUuid, int archive)
{
    std::string file;
    if (!velm::VSpaceStatusPath(file))
        return -1;
    if (access(file.c_str(), F_OK) != 0)
        return 0;
    FILE *lock = nullptr;
    if (VELMVSpaceLayerLock(VSPACE_LOCK_EXCLUSIVE, &lock) < 0)
        return -1;
    int rc = 0;
    if (szUuid) {
        int removed = VLIBCFileRemoveKey(file.c_str(), szUuid);
        if (removed < 0) {
            VLOG_ERR("failed to remove key (%s) of %s. ret = %d [0x%04X %s:%d]", szUuid, velm::kVSpaceStatusFile,
                     removed, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            rc = -1;
        }
    } else {
        unlink(file.c_str());
    }
    // The copy is made while the exclusive lock is still held, so no other locked writer can
    // change the file in between.
    if (rc == 0 && archive && VELMVSpaceLayerArchive() < 0)
        rc = -1;
    VELMVSpaceLayerUnlock(&lock);
    return rc;
}
