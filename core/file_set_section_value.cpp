// Sets one key of an existing section by rewriting the whole section.
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sectfile.h"

int VLIBCFileSetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                             const char *szValue, const char *szFormat)
{
    VLIB_CHECK_ARG(((void *)0) != szFile, -1);
    VLIB_CHECK_ARG(((void *)0) != szSection, -1);
    VLIB_CHECK_ARG(((void *)0) != szKey, -1);
    VLIB_CHECK_ARG(((void *)0) != szValue, -1);
    VLIB_CHECK_ARG(NULL != szFormat, -1);
    VLIB_SZHASH *pHash = VLIBCSzHashAlloc(1024);
    if (!pHash) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int rc = -1;
    // The whole section is read first because VLIBCFileSetSection replaces the body: pairs not in
    // the map would be lost. A result of 0 from either section call counts as failure, so a
    // missing section is not created and the caller gets -1.
    if (VLIBCFileGetSection(szFile, szSection, &pHash) > 0 &&
        VLIBCSzHashSetValue(&pHash, szKey, szValue) >= 0 &&
        VLIBCFileSetSection(szFile, szSection, nullptr, pHash, szFormat) >= 1)
        rc = 0;
    VLIBCSzHashFree(pHash);
    return rc;
}
