#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

/* Every layer is told of the change even when one before it failed; a layer without a
 * Change operation has nothing to change. */
int VSpaceChange(SPACE_INFO *pSpace, int flags, const char *szNewReference, const char *szUuid,
                 const char *szNewRaidUUID, int mask)
{
    int rc = 0;
    for (int i = 0; i < velm::VSpaceRowCount(); ++i) {
        const VSPACE_IMPLEMENT *row = velm::VSpaceRowAt(i);
        if (!(row->type & mask))
            continue;
        VSPACE_CHANGE_INPUT in{flags, pSpace, szUuid, szNewRaidUUID, szNewReference};
        int ret = VSPACE_OP_CALL(row, pfnChange, &in);
        if (ret < 0 && ret != VSPACE_OP_MISSING) {
            VLOG_ERR("Failed to change on vspace [%s] of space [%s]", row->szName,
                     pSpace ? pSpace->szReference : "");
            rc = -1;
        }
    }
    if (rc < 0)
        VLIB_ERR(VSPACE_ERR_STEP);
    return rc;
}
