#include "fcache_layer.hpp"
#include "vlib/log.h"

/* A volume or LUN only; making, loading or the action 4 need a configuration unless the
 * caller says it brings one (flags bit 0). */
int FlashCache_CanDo(VSPACE_CAN_DO_INPUT *pIn)
{
    if (!pIn) {
        VLOG_ERR("bad parameters");
        return 0;
    }
    if (pIn->spaceType != SPACE_TYPE_VOLUME && pIn->spaceType != SPACE_TYPE_ISCSI)
        return 0;
    if (pIn->flags & 1)
        return 1;
    if (pIn->action == VSPACE_ACTION_CREATE || pIn->action == VSPACE_ACTION_LOAD || pIn->action == 4)
        return pIn->pConf != nullptr;
    return 1;
}
