/*
 * Reports the layer as alive without looking at the input.
 */
#include "snap_origin_int.hpp"

int SnapshotOrg_IsAlive(VSPACE_OP_INPUT *, int *pAlive)
{
    if (!pAlive)
        return velm::SnapOriginBadParams();
    *pAlive = 1;
    return 0;
}
