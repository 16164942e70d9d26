/*
 * One free releases a whole record, as its strings share its block.
 */
#include <stdlib.h>

#include "velm/share.h"

void VELMShareFree(PVELMSHARE pShare)
{
    free(pShare);
}
