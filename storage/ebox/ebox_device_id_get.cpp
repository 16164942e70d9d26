/*
 * Reads the "deviceid" key for a chip handle, refusing null arguments and buffers under 32 bytes.
 */
#include "ebox_int.hpp"

int VELMEBoxDeviceIdGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf)
{
    if (!pHandle || !szBuf || cbBuf < 32)
        return 0;
    return VELMEBoxInfoKeyGet("deviceid", pHandle->szInfoPath, szBuf, cbBuf);
}
