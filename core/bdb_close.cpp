#include <errno.h>
#include <stdlib.h>

#include "bdb_internal.hpp"
#include "vlib/log.h"

int VLIBCBdbClose(VLIB_BDB *pDb)
{
    if (!pDb) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int ret = 0;
    if (pDb->db && pDb->db->close(pDb->db) != 0) {
        int err = errno;
        VLOG_ERR("errno=%d/%m, db->close failed.", err);
        if (err == EROFS)
            VLIB_ERR(VLIB_ERR_READONLY_FS);
        else if (err == EIO || err == EINTR || err == ENOSPC)
            VLIB_ERR(vlib::BdbErrCode(err, true, 0));
        ret = -1;
    }
    free(pDb);
    return ret;
}
