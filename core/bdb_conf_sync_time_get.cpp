/*
 * Reads the sync time record into a newly allocated buffer, which the caller releases with
 * VLIBCBdbFree.
 */
#include "bdb_internal.hpp"
#include "vlib/error.h"

int VLIBCBdbConfSyncTimeGet(VLIB_BDB *pDb, void **ppBuf)
{
    if (!ppBuf) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    *ppBuf = nullptr;
    size_t cb = 0;
    return VLIBCBdbGet(pDb, VLIB_BDB_KEY_SYNC_TIME, 15, ppBuf, &cb);
}
