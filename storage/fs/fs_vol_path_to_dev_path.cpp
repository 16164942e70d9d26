/*
 * Finds the device that serves a path. A /dev path is copied as it is; any other is resolved
 * through its links and looked up in the mount table, where the first "/volume" mount at or above
 * it wins.
 */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "storage_int.hpp"
#include "velm/fs.h"
#include "vlib/error.h"

int VELMFSVolPathToDevPath(const char *szPath, char *szDevPath, int cbDevPath)
{
    if (!szPath || !szDevPath || cbDevPath <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (strncmp(szPath, "/dev/", 5) == 0) {
        snprintf(szDevPath, (size_t)cbDevPath, "%s", szPath);
        return 0;
    }
    char resolved[PATH_MAX];
    if (!realpath(velm::HostPath(szPath).c_str(), resolved)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    // Mount points from MountTable pass through SysPath too, so both sides of the comparison below
    // have the same form.
    std::string path = velm::SysPath(resolved);
    velm::MountTable table;
    if (!table.IsOpen()) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    velm::MountEntry ent;
    while (table.Next(ent)) {
        // Whole components: a mount at /volume1 does not serve /volume10.
        if (ent.dir.compare(0, 7, "/volume") != 0 || !velm::PathAtOrBelow(path, ent.dir))
            continue;
        snprintf(szDevPath, (size_t)cbDevPath, "%s", ent.device.c_str());
        return 0;
    }
    // No volume holds the path: this failure sets no error code here.
    return -1;
}
