#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "share_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMShareDBRebuild(void)
{
    return velm::NoThrow([] {
        const std::string tmp = vlib::rooted(VELM_SHAREDB_TMP_PATH) + "." + std::to_string(getpid());
        PVELMSHAREDB pDb = nullptr;
        if (VELMShareDBOpen(&pDb, tmp.c_str()) < 0) {
            velm::ShareDBOpenFailed();
            return -1;
        }
        VELMShareDBClose(pDb);
        if (rename(tmp.c_str(), velm::ShareDBPath().c_str()) != 0) {
            int err = errno;
            VLOG_ERR("rename(%s, %s) = (%d)/%m", tmp.c_str(), velm::ShareDBPath().c_str(), err);
            unlink(tmp.c_str());
            VLIB_ERR(err == EACCES || err == EPERM ? VLIB_ERR_ACCESS : VLIB_ERR_RENAME);
            return -1;
        }
        return 0;
    });
}
