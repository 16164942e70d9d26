#include "snap_origin_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace {

constexpr const char *kSwitch = "enable_snapshot_origin";

/* Creates the layer on every volume space; true when none failed or one succeeded. */
bool CreateOnAll(SPACE_INFO *pList)
{
    int failed = 0, done = 0;
    for (SPACE_INFO *p = pList; p; p = p->pNext) {
        if (VELMVSpaceCreate(p, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, nullptr, 0) < 0) {
            VLOG_ERR("failed to create snapshot-origin on [%s] [0x%04X %s:%d]", p->szReference, VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            ++failed;
        } else {
            ++done;
        }
    }
    return failed == 0 || done > 0;
}

}  // namespace

/* The switch goes back to "no" when nothing could be turned on. */
int VELMSpaceSnapshotOriginEnable(void)
{
    SPACE_INFO *list = nullptr;
    bool ok = false;
    if (VLIBCINFOSetKeyValue(kSwitch, "yes") < 0)
        VLOG_ERR("failed to set key value [%s] to yes", kSwitch);
    else if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &list) < 0)
        VLOG_ERR("Space enumeration fail\n");
    else
        ok = CreateOnAll(list);
    VELMSpaceInfoListFree(list);
    if (ok)
        return 0;
    if (VLIBCINFOSetKeyValue(kSwitch, "no") < 0)
        VLOG_ERR("failed to set key value [%s] to no", kSwitch);
    return -1;
}
