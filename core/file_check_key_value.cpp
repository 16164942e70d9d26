/*
 * Tests whether a key's stored value equals an expected one, ignoring letter case.
 */
#include <strings.h>

#include "vlib/kvfile.h"
#include "vlib/log.h"

int VLIBCFileCheckKeyValue(const char *szFile, const char *szKey, const char *szValue,
                           int dflt)
{
    VLIB_CHECK_ARG(nullptr != szFile, 0);
    VLIB_CHECK_ARG(nullptr != szKey, 0);
    VLIB_CHECK_ARG(nullptr != szValue, 0);
    char szBuf[512];
    int r = VLIBCFileGetKeyValue(szFile, szKey, szBuf, sizeof(szBuf), 0);
    // A value that does not fit in szBuf with its NUL lands here too, giving 0 and not dflt.
    if (r < 0) {
        const char *site = VLIBCErrFileGet();
        VLOG(LOG_DEBUG, "VLIBCFileGetKeyValue(%s) failed [0x%04X %s:%d]", szKey, VLIBCErrGet(),
             site ? site : "", VLIBCErrLineGet());
        return 0;
    }
    // A value that trims to nothing still returns 1 for its NUL, so it is compared and dflt is not
    // used.
    if (r == 0)
        return dflt;
    return strcasecmp(szBuf, szValue) == 0 ? 1 : 0;
}
