/*
 * Reads one settings key as a single port and adds it to the set.
 */
#include "ports_int.hpp"
#include "svcconf/svcconf_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int GetServicePort(VLIB_PORT_RANGE *pSet, const char *szKey)
{
    if (!pSet || !szKey) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameter.");
        return -1;
    }
    char szValue[64];
    int got = velm::SettingOf(szKey, szValue, sizeof(szValue));
    // Passes on both outcomes without a value: 0 for an absent key, which adds nothing, and -1 for
    // a failed read.
    if (got <= 0)
        return got;
    VELM_SERVICE_CONF_PORT node{};
    if (!velm::ParsePort(velm::TrimBlanks(szValue), &node.begin)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Invalid Argument!![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    // isRange is still 0 here, so VLIBPortRangeAdd sets end to begin.
    return VLIBPortRangeAdd(pSet, &node);
}
