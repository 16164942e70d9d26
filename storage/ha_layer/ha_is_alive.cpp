#include "ha_layer.hpp"

/* The library offers no liveness question. */
int HA_IsAlive(VSPACE_OP_INPUT *, int *)
{
    return -1;
}
