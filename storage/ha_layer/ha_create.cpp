/*
 * Has the library create the replicated device over the space's own device, then fetches its name
 * into szOut. If only the name fails, the device stays.
 */
#include "ha_layer.hpp"
#include "vlib/ha.h"
#include "vlib/log.h"

int HA_Create(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX])
{
    VLOG(LOG_DEBUG, "HA_Create.");
    if (!pIn || !pIn->pSpace || !pIn->szDevice || !szOut)
        return velm::HALayerBadParams();
    if (VELMHADlSpaceCreate(pIn->pSpace->szPath, pIn->szDevice) < 0) {
        VLOG_ERR("failed to create drbd %s", pIn->pSpace->szPath);
        return -1;
    }
    return velm::HALayerDrbdName(pIn->pSpace, szOut);
}
