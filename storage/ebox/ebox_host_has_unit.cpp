/*
 * Tells whether a host carries a unit, judged by a non-empty disk list. It works from the path
 * alone, because VELMEBoxHandleGet calls it before the handle is filled.
 */
#include "ebox_int.hpp"

int VELMEBoxHostHasUnit(const char *szHostPath)
{
    if (!szHostPath || VELMEBoxIsSupport() != 1)
        return 0;
    char info[EBOX_PATH_MAX];
    if (!velm::EBoxNodePath(szHostPath, EBOX_INFO_NODE, info))
        return 0;
    char list[128];
    return VELMEBoxInfoKeyGet("velm_device_list", info, list, sizeof(list)) && list[0] ? 1 : 0;
}
