/*
 * Turns the "error_handle" key into a flag, 0 for "no" and 1 for "yes". Only the beginning of the
 * value is compared, and *pInError is written only on success.
 */
#include <string.h>

#include "ebox_int.hpp"

int VELMEBoxHostInfoErrorProcessGet(EBOX_HANDLE *pHandle, int *pInError)
{
    if (!pHandle || !pInError)
        return 0;
    char value[256];
    if (!VELMEBoxInfoKeyGet("error_handle", pHandle->szInfoPath, value, sizeof(value)))
        return 0;
    if (strncmp(value, "no", 2) == 0) {
        *pInError = 0;
        return 1;
    }
    if (strncmp(value, "yes", 3) == 0) {
        *pInError = 1;
        return 1;
    }
    VLOG_ERR("value of [%s] is [%s]. Not right", "error_handle", value);
    return 0;
}
