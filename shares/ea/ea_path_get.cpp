#include "ea_int.hpp"
#include "vlib/error.h"

int VELMEAPathGet(int type, const char *szPath, const char *szSuffix, char *szBuf, int cbBuf, int kind)
{
    if (kind == VELM_EA_KIND_COMPANION)
        return VELMEAPath(type, szPath, szSuffix, szBuf, cbBuf);
    // The "._" name sits beside the file, in the file's own folder.
    if (kind == VELM_EA_KIND_AD && type == VELM_EA_TYPE_EADIR)
        return VELMEAAdPath(szPath, szBuf, cbBuf);
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return -1;
}
