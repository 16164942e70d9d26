#include "ha_layer.hpp"
#include "vlib/log.h"

/* Only a volume or an iSCSI LUN on its own device can stand on a replicated device. */
int HA_CanDo(VSPACE_CAN_DO_INPUT *pIn)
{
    if (!pIn) {
        VLOG_ERR("bad parameters");
        return 0;
    }
    return pIn->spaceType == SPACE_TYPE_VOLUME || pIn->spaceType == SPACE_TYPE_ISCSI;
}
