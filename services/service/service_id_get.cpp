/*
 * Maps a share name, in any letter case, to the id of the service that keeps its data there,
 * giving 0 for a null, empty or unknown name.
 */
#include <strings.h>

#include "velm/service.h"
#include "vlib/error.h"

int VELMServiceIdGet(const char *szShareName)
{
    /* The services whose data is a share a user sees by that name. */
    static const struct {
        const char *szName;
        int id;
    } shares[] = {
        {"web", VELM_SERVICE_WEB},
        {"photo", VELM_SERVICE_PHOTO},
        {"NetBackup", VELM_SERVICE_NETBACKUP},
        {"video", VELM_SERVICE_VIDEO},
        {"music", VELM_SERVICE_MUSIC},
        {"surveillance", VELM_SERVICE_SURVEILLANCE},
        {"homes", VELM_SERVICE_HOMES},
    };
    if (!szShareName || !*szShareName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    // A known name whose service is unsupported, or whose support cannot be read (-1), ends the
    // search with 0 too.
    for (const auto &share : shares)
        if (strcasecmp(szShareName, share.szName) == 0)
            return VELMServiceIsSupported(share.id) > 0 ? share.id : 0;
    return 0;
}
