// The configured time zone is applied again, so that the new system's zone files match it.
#include <stdlib.h>

#include "step_lock.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/timezone.h"

// Reads the configured time zone and sets the same value again, with the lock held across both
// calls.
int UpdateZoneInfo(void)
{
    steps::WritersLock lock(VLIB_LOCK_VELMINFO);
    if (!lock.Held())
        return -1;
    char szZone[256] = {0};
    char *pZone = szZone;
    int cbNeed = 0;
    if (VELMZoneGet(szZone, sizeof(szZone), &cbNeed) < 0) {
        pZone = nullptr;
        // Only a too small buffer gets a second try, with the size the first call reported; a
        // failed calloc or second read leaves pZone null for the error below.
        if (VLIBCErrGet() == VLIB_ERR_BUFFER_SMALL && cbNeed > 0) {
            pZone = (char *)calloc((size_t)cbNeed, 1);
            if (pZone && VELMZoneGet(pZone, cbNeed, &cbNeed) < 0) {
                free(pZone);
                pZone = nullptr;
            }
        }
        if (!pZone) {
            STEP_ERR("get timezone failed");
            return -1;
        }
    }
    VLIBCLog(LOG_WARNING, "update zoneinfo: %s", pZone);
    int ret = 0;
    if (VELMZoneSet(pZone) < 0) {
        STEP_ERR("set timezone failed");
        ret = -1;
    }
    // Only the calloc buffer is freed; szZone lies on the stack.
    if (pZone != szZone)
        free(pZone);
    return ret;
}
