/*
 * Releases a port set together with its list; null is accepted.
 */
#include <stdlib.h>

#include "velm/portconflict.h"

void VLIBPortRangeFree(VLIB_PORT_RANGE *pSet)
{
    if (!pSet)
        return;
    VELMServiceConfPortFree(pSet->pList);
    free(pSet);
}
