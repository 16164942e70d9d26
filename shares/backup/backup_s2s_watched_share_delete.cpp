/*
 * Drops a share from the share-to-share backup by running the removal tool with its name, path and
 * encryption flag; a model without support or a system without the tool counts as success.
 */
#include <new>

#include "backup_int.hpp"
#include "velm/backup.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMBackupS2sWatchedShareDelete(const VELMSHARE *pShare)
{
    if (!pShare) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        if (!velm::S2sSupported() || !velm::S2sToolExists(velm::kS2sRemove))
            return 0;
        int ret = velm::S2sRun(velm::kS2sRemove, pShare->szName, pShare->szPath,
                               velm::S2sEncFlag(pShare), "1");
        // A positive exit status was logged by S2sRun and still ends in success.
        if (ret < 0) {
            VLOG_ERR("Failed to remove S2S fake shares. shareName:[%s]  ret:[%d]", pShare->szName,
                     ret);
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
