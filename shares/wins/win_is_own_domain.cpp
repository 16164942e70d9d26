/*
 * Compares a name with the configured workgroup, ignoring letter case; 0 also covers an empty name
 * or a workgroup that cannot be read.
 */
#include <strings.h>

#include "vlib/log.h"
#include "wins_int.hpp"

int VELMWinIsOwnDomain(const char *szDomain)
{
    if (!szDomain || !*szDomain) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    char szWorkgroup[256] = "";
    if (VELMWinWorkgroupGet(szWorkgroup, sizeof(szWorkgroup)) != 0)
        return 0;
    if (strcasecmp(szWorkgroup, szDomain) == 0)
        return 1;
    VLIB_ERR(VELM_ERR_NOT_OWN_DOMAIN);
    return 0;
}
