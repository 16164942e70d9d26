/*
 * Allocates an empty port set, zeroed so that its list is null and its count 0; returns null
 * without memory.
 */
#include <stdlib.h>

#include "velm/portconflict.h"
#include "vlib/error.h"
#include "vlib/log.h"

VLIB_PORT_RANGE *VLIBPortRangeCreate(void)
{
    auto *pSet = static_cast<VLIB_PORT_RANGE *>(calloc(1, sizeof(VLIB_PORT_RANGE)));
    if (!pSet) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Out of memory");
    }
    return pSet;
}
