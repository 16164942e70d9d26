/*
 * Reports the daylight saving flag as stored in the clock file: 1 when its UTC entry is "true" in
 * any letter case, otherwise 0. VELMZoneSet writes that entry from the C library's daylight
 * variable; nothing is computed here.
 */
#include <strings.h>
#include <syslog.h>

#include <string>

#include "services_int.hpp"
#include "velm/timezone.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMZoneIsDayLightSaving(int *pIsDst)
{
    if (!pIsDst) {
        VLIBCLog(LOG_ERR, "%s: parameter error", __func__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    *pIsDst = 0;
    char szUtc[64];
    int rc = velm::Guarded(-1, [&] {
        return VLIBCFileGetKeyValue(vlib::rooted(VELM_CLOCK_PATH).c_str(), "UTC", szUtc,
                                    sizeof(szUtc), 0);
    });
    // A missing entry (0) fails just like a read error, and *pIsDst is by then already 0.
    if (rc <= 0) {
        VLIBCLog(LOG_ERR, "%s: fail to get UTC", __func__);
        return -1;
    }
    *pIsDst = strcasecmp(szUtc, "true") == 0;
    return 0;
}
