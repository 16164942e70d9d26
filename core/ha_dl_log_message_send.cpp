/*
 * Forwards a message to the library's HALogMessageSend; -1 when it is unavailable.
 */
#include "ha_internal.hpp"

int VELMHADlLogMessageSend(int level, int type, const char *szUser, const char *szMessage)
{
    return vlib::HACall<int (*)(int, int, const char *, const char *), int>(
        "HALogMessageSend", -1, level, type, szUser, szMessage);
}
