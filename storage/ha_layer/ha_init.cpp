/*
 * Needs no preparation, so every action succeeds at once.
 */
#include "ha_layer.hpp"

int HA_Init(int)
{
    return 0;
}
