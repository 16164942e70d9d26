/*
 * Gets the vendor id through the handle's slot and keeps a copy in the record.
 */
#include <stdio.h>

#include "ebox_int.hpp"

int VELMEBoxHostInfoVendorIdGet(EBOX_HOST_INFO *pInfo, char *szBuf, int cbBuf)
{
    if (!pInfo || !szBuf || cbBuf <= 0 || !pInfo->handle.VendorIdGet)
        return 0;
    if (!pInfo->handle.VendorIdGet(&pInfo->handle, szBuf, cbBuf))
        return 0;
    // When the caller passed the record's own field, copying it onto itself with snprintf would be
    // undefined.
    if (szBuf != pInfo->szVendorId)
        snprintf(pInfo->szVendorId, sizeof(pInfo->szVendorId), "%s", szBuf);
    return 1;
}
