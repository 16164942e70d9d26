/*
 * Gives the path of a share's file-index queue: FindexPathGet with the queue suffix, returning the
 * length or -1.
 */
#include "recycle_int.hpp"
#include "velm/index.h"
#include "vlib/log.h"

int VELMShareFindexQueuePathGet(const char *szName, char *szOutQuenePath, int cbOutLen)
{
    VLIB_CHECK_ARG(((void *)0) != szName, -1);
    VLIB_CHECK_ARG(((void *)0) != szOutQuenePath, -1);
    VLIB_CHECK_ARG(cbOutLen > 0, -1);
    return velm::recycle::FindexPathGet(szName, VELM_FILEINDEX_QUEUE_SUFFIX, szOutQuenePath,
                                        cbOutLen);
}
