/*
 * Does nothing, since SnapshotOrg_ConfGet hands out null and leaves nothing to release.
 */
#include "snap_origin_int.hpp"

void SnapshotOrg_ConfFree(void *)
{
}
