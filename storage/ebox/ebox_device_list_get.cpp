/*
 * Reads a chip's comma-separated disk list, refusing null arguments and buffers under 128 bytes.
 */
#include "ebox_int.hpp"

int VELMEBoxDeviceListGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf)
{
    if (!pHandle || !szBuf || cbBuf < 128)
        return 0;
    return VELMEBoxInfoKeyGet("velm_device_list", pHandle->szInfoPath, szBuf, cbBuf);
}
