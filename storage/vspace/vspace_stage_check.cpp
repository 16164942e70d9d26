/*
 * Answers for one layer at a time whether a walk acts on it, while *pReached remembers between
 * calls that the target was met. For layers 1, 2, 4 in that order and target 2, BELOW picks 1,
 * ABOVE picks 4 and FROM picks 2. Neither flag is ever cleared here, so the caller zeroes both
 * before a walk.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"

/* Walk filter over the layer stack: 1 when the walk acts on this layer. */
int VSpaceStageCheck(int stage, int layerType, int targetType, int *pReached, int *pStop)
{
    if (!pReached || !pStop) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    bool match = layerType == targetType;
    switch (stage) {
    case VSPACE_STAGE_BELOW:
        if (!match)
            return 1;
        *pReached = 1;
        *pStop = 1;
        return 0;
    case VSPACE_STAGE_ABOVE:
        if (match) {
            *pReached = 1;
            return 0;
        }
        return *pReached ? 1 : 0;
    case VSPACE_STAGE_FROM:
        if (match) {
            *pReached = 1;
            return 1;
        }
        // The stop comes one layer after the target, once there is nothing more to pick.
        if (*pReached)
            *pStop = 1;
        return 0;
    case 4:
        VLOG_ERR("Unknown stage");
        return 0;
    default:
        return 0;
    }
}
