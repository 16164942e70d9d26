/*
 * Marks a share forbidden, stores it under its old name, dumps the database, then reloads the file
 * services.
 */
#include <unistd.h>

#include "platform/clock.h"
#include "shareset_int.hpp"
#include "velm/servicectl.h"
#include "vlib/log.h"

int ShareLockOutAndSave(PVELMSHAREDB pDb, PVELMSHARE pShare, const char *szOldName)
{
    if (!pDb || !pShare) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    pShare->status |= VELM_SHARE_STATUS_FORBIDDEN;
    if (VELMShareDBSet(pDb, szOldName, pShare) != 0 || VELMShareDBDump(pDb) != 0)
        return -1;
    PLATPause(1);
    // The change is already stored, so a failed reload is only logged.
    if (VELMServiceFileShareReload() < 0)
        VLOG_ERR("Failed to reload the file services [0x%04X]", VLIBCErrGet());
    return 0;
}
