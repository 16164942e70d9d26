#include "snap_origin_int.hpp"
#include "vlib/log.h"

/* Only a volume on its own device can take a snapshot origin. */
int SnapshotOrg_CanDo(VSPACE_CAN_DO_INPUT *pIn)
{
    if (!pIn) {
        VLOG_ERR("bad parameters");
        return 0;
    }
    return pIn->spaceType == SPACE_TYPE_VOLUME;
}
