#include "snap_origin_int.hpp"

/* Unloading removes the target: it is made again over whatever stands under it next. */
int SnapshotOrg_UnLoad(VSPACE_OP_INPUT *pIn)
{
    return SnapshotOrg_Delete(pIn);
}
