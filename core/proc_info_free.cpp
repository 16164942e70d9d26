/*
 * Releases a record from VLIBCProcGetByPid, a single calloc block; null is allowed.
 */
#include <stdlib.h>

#include "vlib/proc.h"

void VLIBCProcInfoFree(VLIB_PROC_INFO *pInfo)
{
    free(pInfo);
}
