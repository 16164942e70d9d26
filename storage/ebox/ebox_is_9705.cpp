/*
 * Recognises the 9705 family by that number anywhere in the id.
 */
#include <string.h>

#include "ebox_int.hpp"

int VELMEBoxIs9705(const char *szDeviceId)
{
    return szDeviceId && strstr(szDeviceId, "9705") ? 1 : 0;
}
