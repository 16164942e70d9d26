/*
 * Frees each entry's configurations up to the closing type 0, then the array.
 */
#include <stdlib.h>

#include "velm/vspace_op.h"

void VELMVSpaceConfEnumFree(VSPACE_CONF_ENTRY *pArray)
{
    if (!pArray)
        return;
    for (VSPACE_CONF_ENTRY *p = pArray; p->type != 0; ++p)
        VSpaceConfFree(p->type, p->pConfs);
    free(pArray);
}
