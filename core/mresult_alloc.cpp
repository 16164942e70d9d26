/*
 * Allocates a zeroed record, so it starts with no items, and notes its block size for later growth
 * checks.
 */
#include <stdlib.h>

#include "vlib/error.h"
#include "vlib/mresult.h"

VLIB_MRESULT *VLIBCMResultAlloc(void)
{
    VLIB_MRESULT *p = (VLIB_MRESULT *)calloc(1, VLIB_MRESULT_INITIAL_SIZE);
    if (!p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    p->cbAlloc = VLIB_MRESULT_INITIAL_SIZE;
    return p;
}
