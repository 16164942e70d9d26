#include <stdlib.h>
#include <string.h>

#include "share_int.hpp"
#include "vlib/log.h"

int VELMShareDBSet(PVELMSHAREDB pDb, const char *szOldName, const VELMSHARE *pShare)
{
    if (!pDb || !pDb->pDb || !pShare || !pShare->szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    /* What a share may be set to is the share functions' check; a stored share is kept as
     * it stands, so long as it cannot break smb.conf. */
    if (!velm::ShareRecordIsStorable(*pShare))
        return -1;
    return velm::NoThrow([&] {
        std::string key, oldKey;
        if (!velm::ShareKey(pShare->szName, key))
            return -1;
        if (szOldName) {
            if (velm::ShareKey(szOldName, oldKey))
                VLIBCBdbDelete(pDb->pDb, oldKey.c_str(), oldKey.size() + 1);
        } else if (VELMShareDBCheckExists(pDb, key.c_str(), key.size(), nullptr, 0) == 1) {
            VLOG_ERR("share [%s] already exists.", pShare->szName);
            VLIB_ERR(VELM_ERR_SHARE_EXISTS);
            return -1;
        }
        PVELMSHARE pNorm = VELMShareAlloc(pShare);
        if (!pNorm)
            return -1;
        void *pValue = VELMShareDBPack(pNorm);
        VELMShareFree(pNorm);
        if (!pValue)
            return -1;
        uint32_t cbValue;
        memcpy(&cbValue, (const char *)pValue + 44, sizeof(cbValue));
        int ret = VLIBCBdbSet(pDb->pDb, key.c_str(), key.size() + 1, pValue, cbValue);
        free(pValue);
        return ret;
    });
}
