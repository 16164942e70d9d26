/*
 * Reads the vendor id from the info node stored in the handle.
 */
#include "ebox_int.hpp"

int VELMEBoxVendorIdGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf)
{
    if (!pHandle || !szBuf || cbBuf < 1)
        return 0;
    return VELMEBoxInfoKeyGet("vendorid", pHandle->szInfoPath, szBuf, cbBuf);
}
