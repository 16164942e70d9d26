#include "snap_origin_int.hpp"

/* Loading makes the target again over the device now under it. */
int SnapshotOrg_Load(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX])
{
    if (!pIn)
        return SnapshotOrg_Create(nullptr, szOut);
    VSPACE_OP_INPUT copy = *pIn;
    return SnapshotOrg_Create(&copy, szOut);
}
