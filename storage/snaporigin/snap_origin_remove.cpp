/*
 * Removes the target recorded in a space; an empty path means there is none and counts as success.
 */
#include <string.h>

#include "snap_origin_int.hpp"
#include "vlib/log.h"

int SnapOriginRemove(SPACE_INFO *pSpace)
{
    if (!pSpace || !pSpace->szSnapOriginPath[0])
        return 0;
    if (SnapOriginDevRemove(pSpace->szReference, pSpace->szSnapOriginPath) < 0) {
        VLOG_ERR("Deleting snapshot-origin of %s fail\n", pSpace->szPath);
        return -1;
    }
    // Cleared only after the removal succeeded, so a failed one can be tried again.
    memset(pSpace->szSnapOriginPath, 0, sizeof(pSpace->szSnapOriginPath));
    return 0;
}
