/*
 * Allocates a zeroed host record; both strings start as null.
 */
#include <stdlib.h>

#include "velm/portconflict.h"
#include "vlib/error.h"

VELM_VHOST_INFO *VELMVHostInfoAlloc(void)
{
    auto *pInfo = static_cast<VELM_VHOST_INFO *>(calloc(1, sizeof(VELM_VHOST_INFO)));
    if (!pInfo)
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    return pInfo;
}
