/*
 * Answers 1 for pools and unused spaces, for volumes and iSCSI spaces only outside a pool, and 0
 * for other types.
 */
#include "velm/space_ops.h"

int SpaceIsReuseIdWanted(int spaceType, int isVolumeInPool)
{
    switch (spaceType) {
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
        return 1;
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
        return isVolumeInPool ? 0 : 1;
    default:
        return 0;
    }
}
