// Putting a share's record back after a failed change: the old record and smb.conf, or the
// new record kept once the old place no longer holds the data.
#include "share_set_int.hpp"
#include "velm/servicectl.h"
#include "vlib/log.h"

namespace velm::shareset {

void ShareChangeUndo(ShareChange &c)
{
    ErrKeep keep;
    if (c.oldDataGone) {
        /* The data is in its new place: the new record stays, and smb.conf follows it. */
        VLOG_ERR("The data of share %s left %s: its new record is kept", c.pReq->szName, c.oldDb.p->szPath);
        if ((!c.stored && VELMShareDBSet(c.pDb, c.szOldName, c.pReq) != 0) || VELMShareDBDump(c.pDb) != 0)
            VLOG_ERR("Failed to store share %s [0x%04X]", c.pReq->szName, VLIBCErrGet());
        else if (c.lockedOut)
            VELMServiceFileShareReload();
        return;
    }
    if (c.lockedOut || c.stored) {
        if (VELMShareDBSet(c.pDb, c.stored ? c.pReq->szName : c.szOldName, c.oldDb.p) != 0 ||
            VELMShareDBDump(c.pDb) != 0)
            VLOG_ERR("Failed to put share %s back [0x%04X]", c.szOldName, VLIBCErrGet());
        else if (c.lockedOut)
            VELMServiceFileShareReload();
    }
}

}  // namespace velm::shareset
