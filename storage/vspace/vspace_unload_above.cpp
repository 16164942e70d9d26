/*
 * Unloads the layers above a type from the top down, so none goes while another still stands on
 * it, then gives a device to go on with. Mode 1 gives the device under the target; mode 2 gives
 * the target's own, or the space's path when the map has no such layer. The map is not changed, so
 * the keys of the unloaded layers remain for a later reload walk.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"
#include "vspace_op_int.hpp"

int VSpaceUnloadAbove(const char *szUuid, SPACE_INFO *pSpace, int type, const VLIB_SZHASH *pMap, int mode,
                      char *szOut, int cbOut)
{
    if (!szUuid || !pSpace || !pMap || (mode != 1 && mode != 2))
        return VSPACE_BAD_PARAMS();
    int target = velm::VSpaceTargetIndex(type);
    if (target < 0)
        return -1;
    for (int i = velm::VSpaceRowCount() - 1; i > target; --i) {
        const VSPACE_IMPLEMENT *row = velm::VSpaceRowAt(i);
        const char *dev = velm::VSpaceValue(pMap, row->szName);
        if (!dev)
            continue;
        VSPACE_OP_INPUT in{dev, pSpace, nullptr};
        if (VSPACE_OP_CALL(row, pfnUnLoad, &in) < 0) {
            VLOG_ERR("Failed to unload layer [%s] on [%s/%s]", row->szName, pSpace->szPath, szUuid);
            return -1;
        }
    }
    char dev[VSPACE_DEV_MAX] = "";
    const char *top = pSpace->szPath;
    if (mode == 1) {
        if (VSpaceUnderDevGet(type, pMap, dev, sizeof(dev)) < 0)
            return -1;
        top = dev;
    } else if (const char *own = velm::VSpaceValue(pMap, velm::VSpaceRowAt(target)->szName)) {
        top = own;
    }
    if (szOut && cbOut > 0)
        return velm::VSpaceOut(top, szOut, cbOut);
    return 0;
}
