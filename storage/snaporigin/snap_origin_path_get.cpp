/*
 * Builds the target's device path from SnapOriginNameGet, so "/volume3" gives
 * "/dev/mapper/vol3-origin"; null passes through.
 */
#include "snap_origin_int.hpp"
#include "vlib/strutil.h"

char *SnapOriginPathGet(const char *szReference)
{
    char *name = SnapOriginNameGet(szReference);
    if (!name)
        return nullptr;
    char *path = VLIBCStrGet("/dev/mapper/%s", name);
    VLIBCStrPut(name);
    return path;
}
