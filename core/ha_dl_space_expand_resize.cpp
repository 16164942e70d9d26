/*
 * Forwards to the library's VELMHASpaceExpandResize; -1 when it is unavailable.
 */
#include "ha_internal.hpp"

int VELMHADlSpaceExpandResize(const char *szSpace, const char *szDevice)
{
    return vlib::HACall<int (*)(const char *, const char *), int>(
        "VELMHASpaceExpandResize", -1, szSpace, szDevice);
}
