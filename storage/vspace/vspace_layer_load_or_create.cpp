#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

namespace {

/* Loads the layer when its CanDo allows a load, else creates it when it allows a create;
 * the new device in dev. */
int LoadOrCreate(const VSPACE_IMPLEMENT *pRow, const char *szDevice, SPACE_INFO *pSpace, void *pConf,
                 PVLIB_SZHASH *ppMap, char dev[VSPACE_DEV_MAX])
{
    if (velm::VSpaceRowCanDo(pRow, pSpace->spaceType, pConf, VSPACE_ACTION_LOAD, 0)) {
        if (VSpaceLayerLoad(pRow->type, pSpace, szDevice, pConf, ppMap, dev, VSPACE_DEV_MAX) < 0) {
            VLOG_ERR("Failed to load virtual space of space [%s]", pSpace->szPath);
            return -1;
        }
        return 0;
    }
    if (velm::VSpaceRowCanDo(pRow, pSpace->spaceType, pConf, VSPACE_ACTION_CREATE, 0)) {
        if (VSpaceLayerCreate(pRow->type, szDevice, pSpace, pConf, ppMap, dev, VSPACE_DEV_MAX) < 0) {
            VLOG_ERR("Failed to create layer [%s] on device [%s] of space [%s], ret=%d", pRow->szName, szDevice,
                     pSpace->szPath, -1);
            return -1;
        }
        return 0;
    }
    VLIB_ERR(VSPACE_ERR_REFUSED);
    return -1;
}

}  // namespace

/* A configuration the caller gives is used as it is; without one, the row's own
 * configuration of the space is looked up. */
int VSpaceLayerLoadOrCreate(const VSPACE_IMPLEMENT *pRow, const char *szDevice, SPACE_INFO *pSpace, void *pConf,
                            PVLIB_SZHASH *ppMap, char *szOut, int cbOut)
{
    if (!pRow || !szDevice || !pSpace || !ppMap || !*ppMap) {
        VLOG_ERR("BAD PARAMETERS");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!velm::VSpaceRowSupported(pRow)) {
        VLIB_ERR(VSPACE_ERR_NOT_SUPPORTED);
        return -1;
    }
    void *confs = velm::VSpaceRowConfGet(pRow);
    void *conf = pConf ? pConf : velm::VSpaceRowConfFind(pRow, pSpace, confs);
    char dev[VSPACE_DEV_MAX] = "";
    int rc = LoadOrCreate(pRow, szDevice, pSpace, conf, ppMap, dev);
    velm::VSpaceRowConfFree(pRow, confs);
    if (rc == 0 && szOut && cbOut > 0)
        rc = velm::VSpaceOut(dev, szOut, cbOut);
    return rc;
}
