// The creation time of a path, derived from its other times when none is held.
#include <string.h>

#include "platform/ctime.h"
#include "vlib/error.h"
#include "vlib/fileutil.h"

int VLIBCFileCrTimeGet(const char *szFilePath, const VELMSTAT *pSt, int caseless,
                       struct timespec *pTimeSpec)
{
    if (!szFilePath || !pTimeSpec) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The basic times are requested only when the caller brings no pSt, because the derivation at
    // the end needs them. Only a caseless of exactly 1 selects the caseless look-up.
    unsigned int flags = VELMST_CRTIME | (pSt ? 0 : VELMST_BASIC) |
                         (caseless == 1 ? VELMST_IS_CASELESS : 0);
    VELMSTAT local;
    memset(&local, 0, sizeof(local));
    if (VELMPlatStat(szFilePath, flags, &local) < 0) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    struct timespec cr;
    cr.tv_sec = local.st_crtim.tv_sec;
    cr.tv_nsec = local.st_crtim.tv_nsec;
    if (!VLIBCFileTimespecIsUnset(&cr)) {
        *pTimeSpec = cr;
        return 0;
    }
    // With pSt given, local was filled without a request for the basic times, so the caller's copy
    // must be the source.
    VLIBCFileCrTimeDerive(pTimeSpec, pSt ? pSt : &local);
    return 0;
}
