/*
 * Forwards to the library's HAGetHeartbeatIF; -1 when it is unavailable.
 */
#include "ha_internal.hpp"

int VELMHADlGetHeartbeatIF(char *szBuf, int cbBuf)
{
    return vlib::HACall<int (*)(char *, int), int>("HAGetHeartbeatIF", -1, szBuf, cbBuf);
}
