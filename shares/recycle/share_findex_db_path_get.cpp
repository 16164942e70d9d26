/*
 * Gives the path of a share's file-index database: FindexPathGet with the database suffix, once
 * the arguments are checked.
 */
#include "recycle_int.hpp"
#include "velm/index.h"
#include "vlib/log.h"

int VELMShareFindexDBPathGet(const char *szName, char *szOutDBPath, int cbOutLen)
{
    VLIB_CHECK_ARG(((void *)0) != szName, -1);
    VLIB_CHECK_ARG(((void *)0) != szOutDBPath, -1);
    VLIB_CHECK_ARG(cbOutLen > 0, -1);
    return velm::recycle::FindexPathGet(szName, VELM_FILEINDEX_DB_SUFFIX, szOutDBPath, cbOutLen);
}
