/*
 * Gives a space its snapshot-origin device and records the path in pSpace; a path already recorded
 * makes the call return 0 at once.
 */
#include <stdio.h>

#include "snap_origin_int.hpp"
#include "vlib/error.h"

int SnapOriginCreate(SPACE_INFO *pSpace, const char *szDevice)
{
    if (!pSpace) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (pSpace->szSnapOriginPath[0])  // the target exists already
        return 0;
    // Working in a local buffer leaves pSpace unchanged on failure.
    char path[sizeof(pSpace->szSnapOriginPath)];
    if (SnapOriginDevCreate(szDevice, pSpace->szReference, path, sizeof(path)) < 0)
        return -1;
    snprintf(pSpace->szSnapOriginPath, sizeof(pSpace->szSnapOriginPath), "%s", path);
    return 0;
}
