/*
 * Finds the Finder info among the first two header descriptors. ReadHeader takes the other
 * descriptor as 1 minus this index, so the result has to be 0 or 1.
 */
#include "ea_int.hpp"
#include "vlib/error.h"

int VELMEASGetFinderInfoIndex(VELMEASTREAM *pStream)
{
    if (!pStream) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int count = pStream->header.numEntries < 2 ? pStream->header.numEntries : 2;
    for (int i = 0; i < count; i++)
        if (pStream->header.desc[i].id == VELM_AD_ID_FINDERINFO)
            return i;
    VLIB_ERR(VLIB_ERR_READ);
    return -1;
}
