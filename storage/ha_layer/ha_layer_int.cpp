/*
 * Holds what the layer's operations share: the common answer to bad parameters and the lookup of
 * the replicated device's name.
 */
#include "ha_layer.hpp"
#include "vlib/error.h"
#include "vlib/ha.h"
#include "vlib/log.h"

int velm::HALayerBadParams()
{
    VLOG_ERR("bad parameters");
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return -1;
}

// Uses pSpace unchecked, so callers must rule out null first.
int velm::HALayerDrbdName(const SPACE_INFO *pSpace, char szOut[VSPACE_DEV_MAX])
{
    if (VELMHADlDrbdNameGet(pSpace->szPath, szOut, VSPACE_DEV_MAX) < 0) {
        VLOG_ERR("failed to get drbd dev name for %s", pSpace->szPath);
        return -1;
    }
    return 0;
}
