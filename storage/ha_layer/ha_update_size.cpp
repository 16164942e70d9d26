/*
 * Tells the library to resize the replicated device after the device below it, with the space
 * named by its path.
 */
#include "ha_layer.hpp"
#include "vlib/ha.h"
#include "vlib/log.h"

int HA_UpdateSize(VSPACE_RESIZE_INPUT *pIn)
{
    if (!pIn || !pIn->pSpace || !pIn->szUnderDevice)
        return velm::HALayerBadParams();
    if (VELMHADlSpaceExpandResize(pIn->pSpace->szPath, pIn->szUnderDevice) < 0) {
        VLOG_ERR("failed to update size on %s", pIn->szUnderDevice);
        return -1;
    }
    return 0;
}
