/*
 * Deletes by key; a missing key and a database failure both return -1 and differ only in the
 * recorded error.
 */
#include <errno.h>

#include "bdb_internal.hpp"
#include "vlib/log.h"

int VLIBCBdbDelete(VLIB_BDB *pDb, const void *pKey, size_t cbKey)
{
    if (!pDb || !pDb->db || !pKey || !cbKey) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    DBT key = {const_cast<void *>(pKey), cbKey};
    // Must come before the change, so that a verdict recorded for the old contents is dropped
    // first.
    vlib::BdbWillChange(pDb);
    int ret = pDb->db->del(pDb->db, &key, 0);
    if (ret < 0) {
        int err = errno;
        VLOG_ERR("errno=%d/%m, db->del failed.", err);
        VLIB_ERR(vlib::BdbErrCode(err, true, VLIB_ERR_BDB_DEL));
        return -1;
    }
    if (ret == 1) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    return 0;
}
