/*
 * Forwards to the library's HANodeRoleGet; unlike its integer siblings, unavailable gives 0.
 */
#include "ha_internal.hpp"

int VELMHADlNodeRoleGet(void)
{
    return vlib::HACall<int (*)(void), int>("HANodeRoleGet", 0);
}
