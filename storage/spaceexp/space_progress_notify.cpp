/*
 * Wraps the optional item in a temporary string list and passes it with the event to the task's
 * callback, freeing the list once the callback returns.
 */
#include "velm/space_expand.h"
#include "vlib/log.h"
#include "vlib/szlist.h"

void VELMSpaceProgressNotify(SPACE_TASK_CTX *pCtx, int event, const char *szItem)
{
    if (!pCtx || !pCtx->fnProgress)
        return;
    PVLIB_SZLIST pItems = VLIBCSzListAlloc(64);
    if (!pItems || (szItem && VLIBCSzListPush(&pItems, szItem) < 0)) {
        VLOG_ERR("failed to alloc disks");
        VLIBCSzListFree(pItems);
        return;
    }
    SPACE_PROGRESS progress = {event, pItems, nullptr};
    pCtx->fnProgress(&progress);
    VLIBCSzListFree(pItems);
}
