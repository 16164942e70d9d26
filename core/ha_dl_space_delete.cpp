/*
 * Forwards to the library's VELMHASpaceDelete; -1 when it is unavailable.
 */
#include "ha_internal.hpp"

int VELMHADlSpaceDelete(const char *szSpace)
{
    return vlib::HACall<int (*)(const char *), int>("VELMHASpaceDelete", -1, szSpace);
}
