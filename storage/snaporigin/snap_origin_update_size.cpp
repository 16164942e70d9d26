#include "snap_origin_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/strutil.h"

/* Reloads the target with the device's new size, then suspends and resumes it so the new
 * table takes effect; stops at the first run that fails. Runs done are not undone. */
int SnapOriginUpdateSize(SPACE_INFO *pSpace, const char *szDevice)
{
    if (!pSpace || !szDevice || !pSpace->szSnapOriginPath[0])
        return 0;
    char *name = SnapOriginNameGet(pSpace->szReference);
    if (!name) {
        VLOG_ERR("Can't parse Volume %s\n", pSpace->szReference);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    velm::DmsetupRun runs[3] = {{{"reload", name}, ""}, {{"suspend", name}, ""}, {{"resume", name}, ""}};
    VLIBCStrPut(name);
    if (velm::SnapOriginTable(szDevice, runs[0].table) < 0)
        return -1;
    for (const velm::DmsetupRun &run : runs) {
        if (velm::SnapOriginDmsetup(run) < 0) {
            VLOG_ERR("Update size of snapshot-origin of %s fail\n", szDevice);
            VLOG_ERR(" in executing: %s\n", run.Text().c_str());
            return -1;
        }
    }
    return 0;
}
