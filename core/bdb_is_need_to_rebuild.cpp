/*
 * Asks for a rebuild on any difference in sync time, older or newer; -1 when none can be read.
 */
#include "bdb_internal.hpp"

int VLIBCBdbIsNeedToRebuild(VLIB_BDB *pDb, int32_t time)
{
    int32_t stored = 0;
    if (vlib::BdbGetInt(pDb, VLIB_BDB_KEY_SYNC_TIME, 15, &stored) != 0)
        return -1;
    return stored != time ? 1 : 0;
}
