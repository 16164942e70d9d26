/*
 * Reads the share record at the cursor and moves the cursor on, so a caller sets it to FIRST once
 * and then calls in a loop.
 */
#include "share_int.hpp"

int VELMShareDBCursorGet(PVELMSHAREDB pDb, PVELMSHARE *ppShare)
{
    if (!pDb || !pDb->pDb || !ppShare) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    void *pKey = nullptr, *pValue = nullptr;
    size_t cbKey = 0, cbValue = 0;
    int ret = VLIBCBdbCursorGet(pDb->pDb, 1, &pKey, &cbKey, &pValue, &cbValue);
    /* The next call reads on from here. */
    VLIBCBdbCursorSetType(pDb->pDb, VLIB_BDB_CURSOR_NEXT);
    // The cursor has already moved on, so after a record that fails to unpack the next call reads
    // the one behind it.
    if (ret == 0)
        ret = VELMShareDBUnPack(pValue, cbValue, ppShare);
    VLIBCBdbFree(pKey);
    VLIBCBdbFree(pValue);
    return ret;
}
