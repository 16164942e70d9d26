/*
 * Decides whether an action may be done on a space: 1 for yes, 0 for no, -1 for a null space. When
 * the type names a single layer, that layer is asked first and can refuse. Then the layers the
 * space has are read as a bit mask, and the action table decides from the mask and the action,
 * also giving the notify value.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

namespace {

/* The layer's own checks for one layer type: support, then its CanDo. */
bool LayerAllows(const VSPACE_IMPLEMENT *pRow, SPACE_INFO *pSpace, int action)
{
    void *confs = velm::VSpaceRowConfGet(pRow);
    void *conf = velm::VSpaceRowConfFind(pRow, pSpace, confs);
    bool ok = true;
    // Support is tested first, so a layer that is not supported is never asked about the action.
    if (!velm::VSpaceRowSupported(pRow)) {
        VLIB_ERR(VSPACE_ERR_NOT_SUPPORTED);
        ok = false;
    } else if (!velm::VSpaceRowCanDo(pRow, pSpace->spaceType, conf, action,
                                     action == VSPACE_ACTION_CREATE ? 1 : 0)) {
        VLIB_ERR(VSPACE_ERR_REFUSED);
        ok = false;
    }
    // Both refusals come through here too, so confs is released on each path, and only after conf,
    // which was looked up with it, is no longer used.
    velm::VSpaceRowConfFree(pRow, confs);
    return ok;
}

/* The action table: 1 allowed, 0 refused; notify gets the table's value. */
int ActionTable(int action, bool present, int mask, int &notify)
{
    switch (action) {
    case 0:
    case 2:
    case 5:
    case 7:
    case 8:
        // These actions need the layer to be absent.
        if (present) {
            VLIB_ERR(VSPACE_ERR_PRESENT);
            notify = 0;
            return 0;
        }
        notify = 1;
        return 1;
    case 4:
        // The reverse of the group above: the layer must be there, and notify is 1 even when the
        // answer is 0.
        notify = 1;
        return present ? 1 : 0;
    case VSPACE_ACTION_UPDATE_SIZE:
        // Nothing is refused here; notify is set when the space has layers and VSpaceCanUpdateSize
        // says no for them.
        notify = mask != 0 && !VSpaceCanUpdateSize(mask);
        return 1;
    case VSPACE_ACTION_CHANGE_ALL:
        notify = 0;
        return 1;
    default:  // 1, 3, 6, 9, 10
        notify = mask != 0;
        return 1;
    }
}

}  // namespace

/* An action outside the table is refused before any layer is asked about it. */
int VELMVSpaceCanDo(SPACE_INFO *pSpace, int action, int type, int *pNotify)
{
    // Cleared first, so that every early return leaves 0 in it.
    if (pNotify)
        *pNotify = 0;
    if (!pSpace) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (action < 0 || action > VSPACE_ACTION_MAX) {
        VLOG_ERR("bad action (%d) [%s]", action, pSpace->szPath);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    // 0 and VSPACE_TYPE_ALL name no single layer, so there is no row to ask.
    if (type != 0 && type != VSPACE_TYPE_ALL) {
        const VSPACE_IMPLEMENT *row = VSpaceImplementFind(type);
        if (!row) {
            VLIB_ERR(VSPACE_ERR_NO_IMPLEMENT);
            return 0;
        }
        if (!LayerAllows(row, pSpace, action))
            return 0;
    }
    int mask = 0;
    if (VELMVSpaceLayerNumGet(pSpace, &mask) < 0) {
        VLIB_ERR(VSPACE_ERR_STEP);
        return 0;
    }
    // For all layers one set bit is enough; for one type its own bit counts. With mask 6, type 2
    // is present and type 1 is not, and type 0 is never present.
    bool present = type == VSPACE_TYPE_ALL ? mask != 0 : (mask & type) != 0;
    int notify = 0;
    int rc = ActionTable(action, present, mask, notify);
    if (pNotify)
        *pNotify = notify;
    return rc;
}
