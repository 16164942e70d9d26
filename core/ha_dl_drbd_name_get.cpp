/*
 * Forwards to the library's VELMDrbdNameGet; -1 when it is unavailable.
 */
#include "ha_internal.hpp"

int VELMHADlDrbdNameGet(const char *szSpace, char *szBuf, int cbBuf)
{
    return vlib::HACall<int (*)(const char *, char *, int), int>(
        "VELMDrbdNameGet", -1, szSpace, szBuf, cbBuf);
}
