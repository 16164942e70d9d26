/*
 * Returns null on every call, which SnapshotOrg_ConfFree accepts and ignores.
 */
#include "snap_origin_int.hpp"

void *SnapshotOrg_ConfGet(void)
{
    return nullptr;
}
