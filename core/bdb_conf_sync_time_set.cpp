/*
 * Stores the sync time as a four-byte integer through BdbSetInt.
 */
#include "bdb_internal.hpp"

int VLIBCBdbConfSyncTimeSet(VLIB_BDB *pDb, int32_t time)
{
    return vlib::BdbSetInt(pDb, VLIB_BDB_KEY_SYNC_TIME, 15, time);
}
