/*
 * Reads the expiry time from an open database as a raw 32-bit integer; the output is written only
 * when the stored value is exactly four bytes long.
 */
#include <string.h>

#include "vlib/log.h"
#include "wins_int.hpp"

int VELMWinBdbExpireTimeGet(VLIB_BDB *pDb, int32_t *pValue)
{
    VLIB_CHECK_ARG(nullptr != pDb, -1);
    VLIB_CHECK_ARG(nullptr != pValue, -1);
    void *pBuf = nullptr;
    size_t cb = 0;
    int ret = VLIBCBdbGet(pDb, VELM_WIN_KEY_EXPIRE_TIME, strlen(VELM_WIN_KEY_EXPIRE_TIME), &pBuf,
                          &cb);
    if (ret == 0 && cb != sizeof(int32_t)) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        ret = -1;
    }
    if (ret == 0)
        memcpy(pValue, pBuf, sizeof(int32_t));
    VLIBCBdbFree(pBuf);
    return ret;
}
