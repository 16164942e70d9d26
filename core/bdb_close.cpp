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
        // What the close had to write back is lost: the caller must not count on the file.
        if (err == EROFS)
            VLIB_ERR(VLIB_ERR_READONLY_FS);
        else
            VLIB_ERR(vlib::BdbErrCode(err, true, err == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_WRITE));
        ret = -1;
    }
    free(pDb);
    return ret;
}
