/*
 * Looks up one key and hands back its unscrambled value through VLIBCBdbDbtCopyout.
 */
#include <errno.h>

#include "bdb_internal.hpp"
#include "vlib/log.h"

// *ppBuf and *pcbBuf are read as well as written: pass null and 0, or a heap buffer with its size,
// since the copy may free or reallocate it.
int VLIBCBdbGet(VLIB_BDB *pDb, const void *pKey, size_t cbKey, void **ppBuf, size_t *pcbBuf)
{
    if (!pDb || !pDb->db || !pKey || !cbKey || !ppBuf || !pcbBuf) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    DBT key = {const_cast<void *>(pKey), cbKey}, value = {nullptr, 0};
    int ret = pDb->db->get(pDb->db, &key, &value, 0);
    if (ret < 0) {
        // Saved first, as logging may change errno.
        int err = errno;
        VLOG_ERR("errno=%d/%m, db->get failed.", err);
        VLIB_ERR(vlib::BdbErrCode(err, false, VLIB_ERR_BDB_GET));
        return -1;
    }
    if (ret == 1) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    return VLIBCBdbDbtCopyout(&value, ppBuf, pcbBuf, 1);
}
