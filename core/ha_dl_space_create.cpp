/*
 * Forwards to the library's VELMHASpaceCreate; -1 when it is unavailable.
 */
#include "ha_internal.hpp"

int VELMHADlSpaceCreate(const char *szSpace, const char *szDevice)
{
    return vlib::HACall<int (*)(const char *, const char *), int>(
        "VELMHASpaceCreate", -1, szSpace, szDevice);
}
