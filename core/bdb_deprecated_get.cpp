/*
 * Returns the stored integer, or -1 when it cannot be read or is not four bytes long.
 */
#include "bdb_internal.hpp"

int VLIBCBdbDeprecatedGet(VLIB_BDB *pDb)
{
    int32_t flag = 0;
    if (vlib::BdbGetInt(pDb, VLIB_BDB_KEY_DEPRECATED, 17, &flag) != 0)
        return -1;
    return flag;
}
