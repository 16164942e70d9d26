/*
 * Keeps the last row found in the map, so the answer relies on the rows being listed bottom up.
 * With no layer present it returns 0 and leaves szOut as it was.
 */
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vspace_int.hpp"

int VSpaceTopLayerPathGet(const VLIB_SZHASH *pMap, char *szOut, int cbOut)
{
    if (!pMap || !szOut || cbOut <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *top = nullptr;
    for (const velm::VSpaceLayerRow &row : velm::kVSpaceLayerRows)
        if (const char *v = velm::VSpaceValue(pMap, row.name))
            top = v;
    return top ? velm::VSpaceCopyOut(top, szOut, cbOut) : 0;
}
