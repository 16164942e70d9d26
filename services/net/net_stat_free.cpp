/*
 * Releases an array that VLIBNetStatInit allocated; null is accepted.
 */
#include <stdlib.h>

#include "velm/net.h"

void VLIBNetStatFree(VLIB_NET_STAT *pStat)
{
    free(pStat);
}
