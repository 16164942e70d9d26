/*
 * Builds a share's status bits from independent checks, so one name can collect several. The four
 * names in the list match in any letter case, "Photo" like "photo".
 */
#include <strings.h>

#include "share_int.hpp"
#include "velm/service.h"
#include "vlib/velminfo.h"

VELMSHARESTATUS VELMShareNameAttrGet(const char *szName)
{
    VELMSHARESTATUS status = 0;
    if (VLIBCConfSupportCheck("support_usb_volume"))
        status |= VELM_SHARE_STATUS_ACL;
    if (VELMServiceIdGet(szName) > 0)
        status |= VELM_SHARE_STATUS_SERVICE;
    if (szName)
        for (const char *media : {"photo", "video", "music", "homes"})
            if (strcasecmp(szName, media) == 0)
                status |= VELM_SHARE_STATUS_MEDIAINDEX;
    return status;
}
