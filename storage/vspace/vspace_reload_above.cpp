/*
 * Loads the layers above a given type again, each on the device the one before it gave. A single
 * buffer carries the state: it names the device to load on and, after a success, the device
 * loaded. With rows A, B, C, target A and only C in the map, B is passed over and C loads straight
 * on the starting device. The public entry passes no callback, so changed devices are not recorded
 * there.
 */
#include <string.h>

#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"
#include "vspace_op_int.hpp"

namespace {

/* Loads one row again on the current device; the loaded device becomes the current one. */
int RowReload(const VSPACE_IMPLEMENT *pRow, SPACE_INFO *pSpace, char szCurrent[VSPACE_DEV_MAX])
{
    void *confs = velm::VSpaceRowConfGet(pRow);
    void *conf = nullptr;
    // A list without an entry for the space does not stop the load; it goes on with a null
    // configuration.
    if (confs && !(conf = velm::VSpaceRowConfFind(pRow, pSpace, confs)))
        VLOG_ERR("Failed to find config of [%s] on space [%s]", pRow->szName, pSpace->szPath);
    // VSpaceDevOp clears its output before the call, so the result needs a buffer apart from
    // szCurrent, which changes only after a success.
    char loaded[VSPACE_DEV_MAX];
    VSPACE_OP_INPUT in{szCurrent, pSpace, conf};
    int rc = velm::VSpaceDevOp(pRow->pfnLoad, &in, loaded);
    if (rc < 0)
        VLOG_ERR("Failed to load [%s] on [%s]", pRow->szName, szCurrent);
    else
        memcpy(szCurrent, loaded, VSPACE_DEV_MAX);
    // The configuration found may lie inside the list, so the list is freed only after the load.
    velm::VSpaceRowConfFree(pRow, confs);
    return rc < 0 ? -1 : 0;
}

}  // namespace

int velm::VSpaceReloadWalk(int target, SPACE_INFO *pSpace, const VLIB_SZHASH *pMap, char szCurrent[VSPACE_DEV_MAX],
                           const VSpaceLoadedFn &loaded)
{
    for (int i = target + 1; i < velm::VSpaceRowCount(); ++i) {
        const VSPACE_IMPLEMENT *row = velm::VSpaceRowAt(i);
        if (!velm::VSpaceValue(pMap, row->szName))
            continue;
        if (RowReload(row, pSpace, szCurrent) < 0)
            return -1;
        if (loaded)
            loaded(row->szName, szCurrent);
    }
    return 0;
}

int VSpaceReloadAbove(int type, const char *szDevice, const char *szUuid, SPACE_INFO *pSpace,
                      const VLIB_SZHASH *pMap, char *szOut, int cbOut)
{
    if (!szDevice || !szUuid || !pSpace || !pMap)
        return VSPACE_BAD_PARAMS();
    int target = velm::VSpaceTargetIndex(type);
    if (target < 0)
        return -1;
    char current[VSPACE_DEV_MAX] = "";
    if (velm::VSpaceOut(szDevice, current, sizeof(current)) < 0)
        return -1;
    int rc = velm::VSpaceReloadWalk(target, pSpace, pMap, current, nullptr);
    // The device reached so far goes out on failure too: it is what stands on top now.
    if (szOut && cbOut > 0 && velm::VSpaceOut(current, szOut, cbOut) < 0)
        return -1;
    return rc;
}
