/*
 * Has the kernel write the stream's file to disk; changes held only in the stream's memory are not
 * written by it.
 */
#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/error.h"

int VELMEASFlush(VELMEASTREAM *pStream)
{
    if (!pStream || pStream->fd < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (fsync(pStream->fd) != 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}
