/*
 * Creates nothing: after checking its input it only asks the library for the replicated device's
 * name.
 */
#include "ha_layer.hpp"
#include "vlib/log.h"

int HA_Load(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX])
{
    VLOG(LOG_DEBUG, "HA_Load.");
    if (!pIn || !pIn->pSpace || !pIn->szDevice || !szOut)
        return velm::HALayerBadParams();
    return velm::HALayerDrbdName(pIn->pSpace, szOut);
}
