/*
 * Removes the snapshot-origin device of a reference with "dmsetup remove". The path derived from
 * the reference must equal the caller's szOriginPath, otherwise dmsetup is not started and the
 * call fails as a bad parameter.
 */
#include <string.h>

#include "snap_origin_int.hpp"
#include "vlib/error.h"
#include "vlib/strutil.h"

int SnapOriginDevRemove(const char *szReference, const char *szOriginPath)
{
    if (!szReference || !szOriginPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char *name = SnapOriginNameGet(szReference);
    char *path = SnapOriginPathGet(szReference);
    int rc = -1;
    if (!name || !path)
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
    else if (strcmp(path, szOriginPath) != 0)  // the origin belongs to another reference
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
    else
        rc = velm::SnapOriginDmsetup({{"remove", name}, ""});
    VLIBCStrPut(name);
    VLIBCStrPut(path);
    return rc;
}
