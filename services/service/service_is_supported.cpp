#include <strings.h>

#include "service_int.hpp"
#include "velm/service.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

/* A capability counts only when its whole value is "yes": the value is read into 8
 * bytes, so a longer one does not fit and never counts. */
static bool CapabilityIsYes(const char *szDefaults, const char *szKey)
{
    char szValue[8] = "";
    return VLIBCFileGetKeyValue(szDefaults, szKey, szValue, sizeof(szValue), 0) > 0 &&
           strcasecmp(szValue, "yes") == 0;
}

int VELMServiceIsSupported(int id)
{
    char szDefaults[4096];
    if (VLIBCRootPath(VLIB_VELMINFO_DEFAULTS, szDefaults, sizeof(szDefaults)) < 0)
        return -1;
    for (const char *const *pKey = velm::ServiceSupportKeys(id); *pKey; pKey++)
        if (CapabilityIsYes(szDefaults, *pKey))
            return 1;
    return 0;
}
