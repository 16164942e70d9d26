/*
 * Frees one host and its strings, not the hosts after it.
 */
#include <stdlib.h>

#include "velm/portconflict.h"

void VELMVHostInfoFree(VELM_VHOST_INFO *pInfo)
{
    if (!pInfo)
        return;
    free(pInfo->szServerName);
    free(pInfo->szDocFolder);
    free(pInfo);
}
