#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "storage_int.hpp"
#include "vspace_op_int.hpp"

namespace {

/* The layer just made could not be recorded: it is deleted again, so that the status file
 * still says what exists (a retry would make a second one, and the volume would be mounted
 * below a layer nobody knows of). The record's failure is reported either way. */
void LayerUndo(SPACE_INFO *pSpace, int type, const char *szDev, PVLIB_SZHASH *ppMap, char top[VSPACE_DEV_MAX])
{
    velm::FirstError failed;
    failed.Keep();
    char under[VSPACE_DEV_MAX] = "";
    if (VSpaceLayerRemove(type, szDev, pSpace, ppMap, under, sizeof(under)) == 0)
        velm::VSpaceOut(under, top, VSPACE_DEV_MAX);
    else
        VLOG_ERR("layer [%X] on [%s] of space [%s] stays but is not recorded [0x%04X %s:%d]", type, szDev,
                 pSpace->szReference, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
    failed.Report();
}

/* Creates the layer on the device under it and records it; top gets the device now on
 * top (the new layer, or on failure the device under it). */
int LayerCreateAndRecord(SPACE_INFO *pSpace, int type, void *pConf, const char *szUuid, PVLIB_SZHASH *ppMap,
                         char top[VSPACE_DEV_MAX])
{
    // A space without UUID has no line to record a layer in: none is made.
    if (!szUuid[0]) {
        VLOG_ERR("space [%s] has no UUID: layer [%X] cannot be recorded", pSpace->szReference, type);
        VLIB_ERR(VSPACE_ERR_STEP);
        return -1;
    }
    char dev[VSPACE_DEV_MAX] = "";
    if (VSpaceLayerCreate(type, top, pSpace, pConf, ppMap, dev, sizeof(dev)) < 0) {
        VLIB_ERR(VSPACE_ERR_STEP);
        return -1;
    }
    velm::VSpaceOut(dev, top, VSPACE_DEV_MAX);
    if (VELMVSpaceLayerSet(szUuid, *ppMap) < 0) {
        VLOG_ERR("Failed to record layer [%X] on [%s] of space [%s] [0x%04X %s:%d]", type, dev, pSpace->szReference,
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        VLIB_ERR(VSPACE_ERR_STEP);
        LayerUndo(pSpace, type, dev, ppMap, top);
        return -1;
    }
    return 0;
}

int Create(SPACE_INFO *pSpace, int type, void *pConf, const char *szUuid, PVLIB_SZHASH *ppMap, char *szOut,
           int cbOut)
{
    if (VELMVSpaceCanDo(pSpace, VSPACE_ACTION_CREATE, type, nullptr) != 1)
        return -1;
    char top[VSPACE_DEV_MAX] = "";
    if (VSpaceUnloadAbove(szUuid, pSpace, type, *ppMap, 1, top, sizeof(top)) < 0) {
        VLOG_ERR("Failed to unload top layer of space type [%X] of space [%s]", type, pSpace->szPath);
        VLIB_ERR(VSPACE_ERR_STEP);
        return -1;
    }
    const VSPACE_IMPLEMENT *row = VSpaceImplementFind(type);
    void *confs = pConf ? nullptr : velm::VSpaceRowConfGet(row);
    void *conf = pConf ? pConf : velm::VSpaceRowConfFind(row, pSpace, confs);
    int rc = LayerCreateAndRecord(pSpace, type, conf, szUuid, ppMap, top);
    rc = velm::VSpaceReloadAndFinish(type, top, szUuid, pSpace, ppMap, rc, szOut, cbOut);
    velm::VSpaceRowConfFree(row, confs);
    return rc;
}

}  // namespace

int VELMVSpaceCreate(SPACE_INFO *pSpace, int type, void *pConf, char *szOut, int cbOut)
{
    return velm::VSpaceWithInput(pSpace, [&](const char *uuid, PVLIB_SZHASH *ppMap) {
        return Create(pSpace, type, pConf, uuid, ppMap, szOut, cbOut);
    });
}
