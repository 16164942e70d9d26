/*
 * Takes down the whole stack from the top row, with one VSpaceLayerUnload for each layer in the
 * map; each call drops its key and puts the device below into top. The mask gathers the types
 * already unloaded, also when a later layer fails: types 4 and 1 give 5.
 */
#include <string.h>

#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"
#include "vspace_op_int.hpp"

int VSpaceUnloadAll(SPACE_INFO *pSpace, PVLIB_SZHASH *ppMap, char *szOut, int cbOut, int *pMask)
{
    if (!pSpace || !ppMap || !*ppMap || !szOut || cbOut <= 0 || !pMask)
        return VSPACE_BAD_PARAMS();
    *pMask = 0;
    char top[VSPACE_DEV_MAX] = "";
    if (velm::VSpaceOut(pSpace->szPath, top, sizeof(top)) < 0)
        return -1;
    for (int i = velm::VSpaceRowCount() - 1; i >= 0; --i) {
        const VSPACE_IMPLEMENT *row = velm::VSpaceRowAt(i);
        const char *value = velm::VSpaceValue(*ppMap, row->szName);
        if (!value)
            continue;
        // The unload removes the key this value belongs to, so the name is copied for use
        // afterwards.
        char dev[VSPACE_DEV_MAX] = "";
        if (velm::VSpaceOut(value, dev, sizeof(dev)) < 0)
            return -1;
        if (VSpaceLayerUnload(row->type, dev, pSpace, ppMap, top, sizeof(top)) < 0) {
            VLOG_ERR("Failed to unload layer [%s] of flashcache on [%s] of space [%s]", row->szName, dev,
                     pSpace->szPath);
            // The output names the layer that would not unload, and copying it must not replace
            // the unload's error.
            int err = VLIBCErrGet();
            const char *file = VLIBCErrFileGet();
            int line = VLIBCErrLineGet();
            velm::VSpaceOut(dev, szOut, cbOut);
            VLIBCErrSetEx(err, file, line);
            return -1;
        }
        *pMask |= row->type;
    }
    return velm::VSpaceOut(top, szOut, cbOut);
}
