/*
 * Frees the UUID text and the layer map obtained from VELMVSpaceCommonInputGet.
 */
#include <stdlib.h>

#include "velm/vspace.h"

void VELMVSpaceCommonInputFree(char *szUuid, PVLIB_SZHASH pMap)
{
    free(szUuid);
    VLIBCSzHashFree(pMap);
}
