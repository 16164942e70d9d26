/*
 * Has the library remove the replicated device of the space's path; any result but 0 is a failure.
 */
#include "ha_layer.hpp"
#include "vlib/ha.h"
#include "vlib/log.h"

int HA_Delete(VSPACE_OP_INPUT *pIn)
{
    VLOG(LOG_DEBUG, "HA_Delete.");
    if (!pIn || !pIn->pSpace)
        return velm::HALayerBadParams();
    if (VELMHADlSpaceDelete(pIn->pSpace->szPath) != 0) {
        VLOG_ERR("failed to remove drbd %s", pIn->pSpace->szPath);
        return -1;
    }
    return 0;
}
