#include "snap_origin_int.hpp"

/* Before the first delete or load of a boot, stale target nodes go. */
int SnapshotOrg_Init(int action)
{
    if (action == VSPACE_ACTION_DELETE || action == VSPACE_ACTION_LOAD)
        SnapOriginModuleInit();
    return 0;
}
