/*
 * Gives null: there is no configuration to hand out.
 */
#include "ha_layer.hpp"

void *HA_ConfGet(void)
{
    return nullptr;
}
