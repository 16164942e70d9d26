/*
 * Extracts the volume part of a share path into the caller's buffer, which is written only on
 * success.
 */
#include <string.h>

#include "share_int.hpp"
#include "velm/volume.h"
#include "vlib/log.h"

int VELMShareVolPathGet(const char *szSharePath, char *szBuf, int cbBuf)
{
    VLIB_CHECK_ARG(((void *)0) != szSharePath, -1);
    VLIB_CHECK_ARG(((void *)0) != szBuf, -1);
    VLIB_CHECK_ARG(0 < cbBuf, -1);
    VOLUME_PATH_INFO info = {};
    if (VELMVolumePathParse(szSharePath, &info) < 0) {
        VLIB_ERR(VELM_ERR_NOT_ON_VOLUME);
        return -1;
    }
    size_t len = strlen(info.szVolPath);
    // Equal lengths fail too, as the terminator needs a byte: "/volume1" takes a cbBuf of 9.
    if (len >= (size_t)cbBuf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    memcpy(szBuf, info.szVolPath, len + 1);
    return 0;
}
