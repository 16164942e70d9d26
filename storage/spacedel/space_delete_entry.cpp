/*
 * Passes the path to VELMSpaceDelete and returns its result unchanged.
 */
#include "velm/space_delete.h"

int VELMSpaceDeleteEntry(const char *szPath)
{
    return VELMSpaceDelete(szPath);
}
