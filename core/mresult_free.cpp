/*
 * Releases a record together with its codes, which lie in the same block.
 */
#include <stdlib.h>

#include "vlib/mresult.h"

void VLIBCMResultFree(VLIB_MRESULT *pMResult)
{
    free(pMResult);
}
