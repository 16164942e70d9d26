/*
 * Resets a map to SPACE and REFERENCE alone, the state for which VELMVSpaceLayerSet removes the
 * line instead of writing one.
 */
#include "velm/vspace.h"
#include "vlib/error.h"

int VELMVSpaceLayerInit(const SPACE_INFO *pSpace, PVLIB_SZHASH *ppMap)
{
    if (!pSpace || !ppMap || !*ppMap) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    *ppMap = VLIBCSzHashClear(*ppMap);
    if (VLIBCSzHashSetValue(ppMap, "SPACE", pSpace->szPath) < 0 ||
        VLIBCSzHashSetValue(ppMap, "REFERENCE", pSpace->szReference) < 0)
        return -1;
    return 0;
}
