/*
 * Resizes the layers whose type is in the mask, bottom up, so that a lower device has its new size
 * before a layer above it follows. The output is the device of the highest layer resized, or the
 * space's path when the mask picks none.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"
#include "vspace_op_int.hpp"

int VSpaceUpdateSize(SPACE_INFO *pSpace, int mask, const VLIB_SZHASH *pMap, char *szOut, int cbOut)
{
    if (!pSpace || !pMap || !szOut || cbOut <= 0)
        return VSPACE_BAD_PARAMS();
    const char *last = pSpace->szPath;
    for (int i = 0; i < velm::VSpaceRowCount(); ++i) {
        const VSPACE_IMPLEMENT *row = velm::VSpaceRowAt(i);
        if (!(row->type & mask))
            continue;
        const char *dev = velm::VSpaceValue(pMap, row->szName);
        if (!dev) {
            VLOG_ERR("vspace [%s] is not alive in space [%s]", row->szName, pSpace->szReference);
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
            return -1;
        }
        char under[VSPACE_DEV_MAX] = "";
        // The device below comes from the map, not from the last layer resized, as the mask may
        // pass over a layer in between: with types 1, 2, 4 loaded and mask 5, type 4 still stands
        // on type 2.
        if (VSpaceUnderDevGet(row->type, pMap, under, sizeof(under)) < 0)
            return -1;
        VSPACE_RESIZE_INPUT in{pSpace, under};
        if (VSPACE_OP_CALL(row, pfnUpdateSize, &in) < 0) {
            VLOG_ERR("Failed to online resize of flashcache on %s of space [%s]", under, pSpace->szReference);
            return -1;
        }
        last = dev;
    }
    return velm::VSpaceOut(last, szOut, cbOut);
}
