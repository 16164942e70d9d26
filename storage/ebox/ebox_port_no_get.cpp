/*
 * Reads the chip's "port_no" key, refusing null arguments and buffers under 32 bytes.
 */
#include "ebox_int.hpp"

int VELMEBoxPortNoGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf)
{
    if (!pHandle || !szBuf || cbBuf < 32)
        return 0;
    return VELMEBoxInfoKeyGet("port_no", pHandle->szInfoPath, szBuf, cbBuf);
}
