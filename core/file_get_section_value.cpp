// Reads one key's value of one section.
#include <stdio.h>

#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sectfile.h"

int VLIBCFileGetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                             char *szValue, int cbValue)
{
    VLIB_CHECK_ARG(((void *)0) != szFile, -1);
    VLIB_CHECK_ARG(((void *)0) != szSection, -1);
    VLIB_CHECK_ARG(((void *)0) != szKey, -1);
    VLIB_CHECK_ARG(((void *)0) != szValue, -1);
    VLIB_CHECK_ARG(0 < cbValue, -1);
    VLIB_SZHASH *pHash = VLIBCSzHashAlloc(1024);
    if (!pHash) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int rc = -1;
    const char *value = nullptr;
    // A failed read and a section without pairs both end here, so callers see
    // VLIB_ERR_SECTION_EMPTY for either; VLIB_ERR_NOT_FOUND means that the section has pairs but
    // not this key.
    if (VLIBCFileGetSection(szFile, szSection, &pHash) <= 0)
        VLIB_ERR(VLIB_ERR_SECTION_EMPTY);
    else if (!(value = VLIBCSzHashGetValue(pHash, szKey)))
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
    else {
        // Text beyond cbValue - 1 characters is cut and the call still returns 0: with cbValue 4,
        // "abcdef" is stored as "abc".
        snprintf(szValue, (size_t)cbValue, "%s", value);
        rc = 0;
    }
    VLIBCSzHashFree(pHash);
    return rc;
}
