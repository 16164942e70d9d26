/*
 * Fetches one share by name: the name becomes a key, the key's packed record is read, and the
 * record is unpacked into the caller's share.
 */
#include "share_int.hpp"
#include "vlib/log.h"

int VELMShareDBGet(PVELMSHAREDB pDb, const char *szName, PVELMSHARE *ppShare)
{
    if (!pDb || !pDb->pDb || !szName || !ppShare) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        std::string key;
        if (!velm::ShareKey(szName, key))
            return -1;
        // Checked before the record is read, since a name held by two sections has no single
        // answer: 1 means it is such a name, other nonzero values a failed lookup.
        int twice = velm::ShareKeyIsTwice(pDb->pDb, key);
        if (twice != 0) {
            if (twice == 1) {
                VLOG_ERR("share name [%s] is two sections of smb.conf", szName);
                VLIB_ERR(VELM_ERR_SHARE_EXISTS);
            }
            return -1;
        }
        void *pValue = nullptr;
        size_t cbValue = 0;
        if (VLIBCBdbGet(pDb->pDb, key.c_str(), key.size() + 1, &pValue, &cbValue) != 0) {
            // The database's general code becomes the share one; other failures keep their own.
            if (VLIBCErrGet() == VLIB_ERR_NOT_FOUND)
                VLIB_ERR(VELM_ERR_SHARE_NOT_FOUND);
            VLIBCBdbFree(pValue);
            return -1;
        }
        int ret = VELMShareDBUnPack(pValue, cbValue, ppShare);
        VLIBCBdbFree(pValue);
        return ret;
    });
}
