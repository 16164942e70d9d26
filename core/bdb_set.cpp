#include <errno.h>
#include <stdlib.h>

#include "bdb_internal.hpp"
#include "vlib/log.h"

int VLIBCBdbSet(VLIB_BDB *pDb, const void *pKey, size_t cbKey, const void *pData, size_t cbData)
{
    if (!pDb || !pDb->db || !pKey || !cbKey || !pData || !cbData) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    unsigned char *scrambled = (unsigned char *)calloc(cbData, 1);
    if (!scrambled) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    DBT plain = {const_cast<void *>(pData), cbData};
    size_t cb = cbData;
    int ret = -1;
    DB *db = pDb->db;
    DBT key = {const_cast<void *>(pKey), cbKey}, value = {scrambled, cbData};
    if (VLIBCBdbDbtEncode(&plain, scrambled, &cb) != 0) {
        VLIB_ERR(VLIB_ERR_BDB_PUT);
    } else if (((const char *)pKey)[0] == '#' && db->del(db, &key, 0) < 0) {
        /* A metadata key keeps one record even where duplicates are allowed. */
        int err = errno;
        VLOG_ERR("errno=%d/%m, db->del failed.", err);
        VLIB_ERR(vlib::BdbErrCode(err, true, VLIB_ERR_BDB_PUT));
    } else if (db->put(db, &key, &value, 0) != 0) {
        int err = errno;
        VLOG_ERR("errno=%d/%m, db->put failed.", err);
        VLIB_ERR(vlib::BdbErrCode(err, true, VLIB_ERR_BDB_PUT));
    } else {
        ret = 0;
    }
    free(scrambled);
    return ret;
}
