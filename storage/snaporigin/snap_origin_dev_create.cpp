/*
 * Creates the snapshot-origin device of a reference on top of szDevice and returns its path. Name
 * and path both come from the reference, and the table reaches "dmsetup create" through standard
 * input.
 */
#include <string.h>

#include <string>

#include "snap_origin_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/strutil.h"

int SnapOriginDevCreate(const char *szDevice, const char *szReference, char *szOut, int cbOut)
{
    if (!szDevice || !szReference || !szOut || cbOut <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char *name = SnapOriginNameGet(szReference);
    char *path = SnapOriginPathGet(szReference);
    velm::DmsetupRun run;
    int rc = -1;
    if (!name || !path) {
        VLOG_ERR("Can't parse Volume %s\n", szReference);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
    } else if ((int)strlen(path) >= cbOut) {
        // Checked before dmsetup runs, so that no device is created whose path cannot be handed
        // back.
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
    } else if (velm::SnapOriginTable(szDevice, run.table) == 0) {
        run.args = {"create", name};
        if (velm::SnapOriginDmsetup(run) < 0) {
            VLOG_ERR("Creating snapshot-origin of [%s] is failed\n", run.Text().c_str());
        } else {
            snprintf(szOut, (size_t)cbOut, "%s", path);
            rc = 0;
        }
    }
    // The failure branches arrive here as well, with rc still -1.
    VLIBCStrPut(name);
    VLIBCStrPut(path);
    return rc;
}
