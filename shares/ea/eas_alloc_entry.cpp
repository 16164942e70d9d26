/*
 * Grows a stream's entry table by the given number of slots, or by five for 0, and keeps the
 * entries it has. The new slots are zeroed, so their name pointers start out null.
 */
#include <stdlib.h>
#include <string.h>

#include "ea_int.hpp"
#include "vlib/error.h"

int VELMEASAllocEntry(VELMEASTREAM *pStream, int slots)
{
    if (!pStream || slots < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (slots == 0)
        slots = 5;
    int capacity = pStream->capacity + slots;
    // The result goes to a local first: on failure the stream still owns its old table. On success
    // the table may have moved, so entry pointers taken earlier are stale.
    auto *p = (VELMEASENTRY *)realloc(pStream->pEntries, sizeof(VELMEASENTRY) * (size_t)capacity);
    if (!p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    memset(p + pStream->capacity, 0, sizeof(VELMEASENTRY) * (size_t)slots);
    pStream->pEntries = p;
    pStream->capacity = capacity;
    return 0;
}
