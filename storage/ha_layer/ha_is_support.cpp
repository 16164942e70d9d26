/*
 * The layer is supported according to whether the library says it is running.
 */
#include "ha_layer.hpp"
#include "vlib/ha.h"

int HA_IsSupport(void)
{
    return VELMHAIsRunning();
}
