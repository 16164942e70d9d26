/*
 * Holds the two halves of a change to the Time Machine share. Set and delete first read the
 * current name here, stop if the names show that another share is meant, and otherwise write the
 * new name, which also restarts the Avahi service.
 */
#include <syslog.h>

#include "afp_int.hpp"
#include "velm/afp.h"
#include "velm/servicectl.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace velm {

bool TimeMachineCurrent(const char *szArg, char (&szName)[492])
{
    if (!szArg) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    // Both 1 (a name was found) and 0 (none is set, szName is "") count as success.
    if (VELMAFPUtilTimeMachineGet(szName, sizeof(szName)) >= 0)
        return true;
    VLOG_ERR("Failed to get time machine share, errno=0x[%X]", VLIBCErrGet());
    return false;
}

/* The share key and its zero-configuration copy in one rewrite: a reader never sees one
 * without the other, and a failure changes neither. */
static int TimeMachineKeysSet(const char *szName, bool alsoMap)
{
    PVLIB_SZHASH keys = VLIBCSzHashAlloc(1024);
    // The steps stop at the first failure, and without alsoMap the map key never enters the table,
    // so the rewrite is not asked to touch it.
    bool ok = keys && VLIBCSzHashSetValue(&keys, "time_machine_share", szName) >= 0 &&
              (!alsoMap || VLIBCSzHashSetValue(&keys, "time_machine_share_map", szName) >= 0);
    int rc = ok ? VLIBCINFOSetKeyValues(keys) : -1;
    // This code is for a table that could not be built; a failed rewrite sets nothing here.
    if (!ok)
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    VLIBCSzHashFree(keys);
    return rc;
}

int TimeMachineWrite(const char *szName, bool alsoMap)
{
    if (TimeMachineKeysSet(szName, alsoMap) != 0) {
        VLOG_ERR("Failed to set 'time_machine_share'%s, errno=0x%X", alsoMap ? " and its map" : "", VLIBCErrGet());
        return -1;
    }
    // The keys are already stored at this point, so -1 from a failed restart does not mean that
    // the old name is still in place.
    return VLIBNetService(VLIB_SERVICE_AVAHI, VLIB_SERVICE_RESTART, nullptr) < 0 ? -1 : 0;
}

}  // namespace velm
