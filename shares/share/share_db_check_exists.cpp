/*
 * Looks a key up in the share database and answers 1 or 0; a bad parameter also gives 0, with its
 * own error code.
 */
#include "share_int.hpp"

int VELMShareDBCheckExists(PVELMSHAREDB pDb, const char *szKey, size_t cbKey, char *szBuf,
                           size_t cbBuf)
{
    (void)szBuf;
    (void)cbBuf;
    if (!pDb || !pDb->pDb || !szKey || cbKey == 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    void *pValue = nullptr;
    size_t cbValue = 0;
    // cbKey leaves out the terminating NUL, but stored keys include it, hence the + 1.
    int ret = VLIBCBdbGet(pDb->pDb, szKey, cbKey + 1, &pValue, &cbValue);
    VLIBCBdbFree(pValue);
    if (ret == 0)
        return 1;
    VLIB_ERR(VELM_ERR_SHARE_NOT_FOUND);
    return 0;
}
