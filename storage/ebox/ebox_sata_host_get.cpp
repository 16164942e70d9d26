/*
 * Reads the chip's "sata_host" key, refusing null arguments and buffers under 32 bytes.
 */
#include "ebox_int.hpp"

int VELMEBoxSataHostGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf)
{
    if (!pHandle || !szBuf || cbBuf < 32)
        return 0;
    return VELMEBoxInfoKeyGet("sata_host", pHandle->szInfoPath, szBuf, cbBuf);
}
