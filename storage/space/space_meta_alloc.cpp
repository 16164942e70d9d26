/*
 * Returns one zeroed metadata record, or null when memory runs out.
 */
#include <stdlib.h>

#include "velm/space_meta.h"

SPACE_META *VELMSpaceMetaAlloc(void)
{
    return static_cast<SPACE_META *>(calloc(1, sizeof(SPACE_META)));
}
