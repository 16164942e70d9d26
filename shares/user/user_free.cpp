/*
 * Frees a user record as one heap block; null does nothing.
 */
#include <stdlib.h>

#include "velm/user.h"

void VELMUserFree(PVELMUSER pUser)
{
    free(pUser);
}
