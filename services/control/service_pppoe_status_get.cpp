/*
 * Queries the PPPoE state with repair on, so asking may rewrite pppoe_enable.
 */
#include "velm/servicectl.h"

int VELMServicePPPoEStatusGet(void)
{
    return VELMServicePPPoEIsRunning(1);
}
