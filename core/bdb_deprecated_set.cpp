/*
 * Stores the flag as a four-byte integer, the size VLIBCBdbDeprecatedGet expects.
 */
#include "bdb_internal.hpp"

int VLIBCBdbDeprecatedSet(VLIB_BDB *pDb, int32_t flag)
{
    return vlib::BdbSetInt(pDb, VLIB_BDB_KEY_DEPRECATED, 17, flag);
}
