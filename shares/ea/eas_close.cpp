/*
 * Unlocks a stream and frees its entries and itself. A failed unlock gives -1, but the memory is
 * gone all the same, so pStream is dead after the call.
 */
#include <stdlib.h>

#include "ea_int.hpp"
#include "vlib/error.h"

int VELMEASClose(VELMEASTREAM *pStream)
{
    if (!pStream) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int ret = 0;
    if (pStream->lock != VELM_EAS_UNLOCK && VELMEASLockSet(pStream, VELM_EAS_UNLOCK) != 0)
        ret = -1;
    velm::ea::FreeEntries(pStream);
    free(pStream);
    return ret;
}
