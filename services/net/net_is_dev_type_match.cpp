/*
 * Tells whether a name is among the interfaces VLIBNetGetInterfaceInfo lists for a type. An empty
 * list is logged like a failed one and gives 0; a name missing from a filled list sets
 * kErrNoSuchInterface.
 */
#include <string.h>

#include "velm/net.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {
constexpr int kErrNoSuchInterface = 0xBC00;
}

int VLIBNetIsDevTypeMatch(const char *szName, int type)
{
    if (!szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    VLIB_NET_INTERFACE_INFO info[VLIB_NET_STAT_MAX];
    memset(info, 0, sizeof(info));
    int n = VLIBNetGetInterfaceInfo(info, VLIB_NET_STAT_MAX, type);
    if (n <= 0) {
        VLOG_ERR("Failed to VLIBNetGetInterfaceInfo(0x%X)=[%d], velmerr=[0x%04X]", type, n,
                 VLIBCErrGet());
        return 0;
    }
    for (int i = 0; i < n; ++i)
        if (strcmp(info[i].szName, szName) == 0)
            return 1;
    VLIB_ERR(kErrNoSuchInterface);
    return 0;
}
