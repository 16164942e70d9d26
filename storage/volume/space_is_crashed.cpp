/*
 * Answers 1 for a null space or one with a bad status flag; flags of zero or below give 0.
 */
#include "velm/space.h"
#include "velm/volume.h"

int VELMSpaceIsCrashed(const SPACE_INFO *pSpace)
{
    if (!pSpace)
        return 1;
    int flags = pSpace->status.flags;
    return flags > 0 && (flags & (SPACE_STATUS_CRASHED | SPACE_STATUS_VG_BAD | SPACE_STATUS_BUILDING)) ? 1 : 0;
}
