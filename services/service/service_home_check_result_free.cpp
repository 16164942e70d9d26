/*
 * Frees a result in one call, as its texts share its block.
 */
#include <stdlib.h>

#include "velm/service.h"

void VELMServiceHomeCheckResultFree(VELM_HOME_CHECK_RESULT *pResult)
{
    free(pResult);
}
