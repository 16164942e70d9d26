/*
 * Looks up one key in a chip's info node, the common path of the key readers here; a result of
 * zero or below becomes 0.
 */
#include "ebox_int.hpp"
#include "vlib/kvfile.h"

int VELMEBoxInfoKeyGet(const char *szKey, const char *szInfoPath, char *szBuf, int cbBuf)
{
    if (!szKey || !szInfoPath || !szBuf || cbBuf <= 0)
        return 0;
    char file[EBOX_PATH_MAX + 256];
    if (!velm::EBoxHostFile(szInfoPath, file, sizeof(file)))
        return 0;
    return VLIBCFileGetKeyValue(file, szKey, szBuf, cbBuf, 0) > 0 ? 1 : 0;
}
