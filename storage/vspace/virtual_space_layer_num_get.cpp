/*
 * Reports which layers a space has as the OR of their types, so HA with FCACHE gives
 * VSPACE_TYPE_HA | VSPACE_TYPE_FCACHE. A layer recorded with an empty value sets no bit, and
 * *pMask is written only on success.
 */
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"

int VELMVSpaceLayerNumGet(const SPACE_INFO *pSpace, int *pMask)
{
    if (!pSpace || !pMask) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PVLIB_SZHASH pMap = nullptr;
    if (VELMVSpaceCommonInputGet(pSpace, nullptr, &pMap) < 0) {
        VLOG_ERR("Failed to get space info [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    int mask = 0;
    for (const velm::VSpaceLayerRow &row : velm::kVSpaceLayerRows)
        if (velm::VSpaceValue(pMap, row.name))
            mask |= row.type;
    VLIBCSzHashFree(pMap);
    *pMask = mask;
    return 0;
}
