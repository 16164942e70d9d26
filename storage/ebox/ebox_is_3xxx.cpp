/*
 * Recognises the 3xxx family by "3726" or "3826" anywhere in the id.
 */
#include <string.h>

#include "ebox_int.hpp"

int VELMEBoxIs3xxx(const char *szDeviceId)
{
    return szDeviceId && (strstr(szDeviceId, "3726") || strstr(szDeviceId, "3826")) ? 1 : 0;
}
