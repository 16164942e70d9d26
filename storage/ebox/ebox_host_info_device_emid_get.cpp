/*
 * Reads the chip's "EMID" into a buffer of at least EBOX_ID_MAX bytes; only a failed read is
 * logged, not a bad argument.
 */
#include "ebox_int.hpp"

int VELMEBoxHostInfoDeviceEmidGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf)
{
    if (!pHandle || !szBuf || cbBuf < EBOX_ID_MAX)
        return 0;
    if (!VELMEBoxInfoKeyGet("EMID", pHandle->szInfoPath, szBuf, cbBuf)) {
        VLOG_ERR("Failed to get EMID of host %u", (unsigned)pHandle->hostNo);
        return 0;
    }
    return 1;
}
