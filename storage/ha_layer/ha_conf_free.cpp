/*
 * Does nothing, as HA_ConfGet hands out no configuration to free.
 */
#include "ha_layer.hpp"

void HA_ConfFree(void *)
{
}
