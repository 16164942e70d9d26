#include <string.h>

#include "net_int.hpp"
#include "velm/net.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

int VLIBNetDNSModeSet(const char *szMode)
{
    VLIB_CHECK_ARG(((void *)0) != szMode, -1);
    if (strcmp(szMode, "static") != 0 && strcmp(szMode, "auto") != 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The mode and the list it chooses are applied as one, under the name-server locks.
    velm::NameServerLock lock;
    if (!lock.Held() || VLIBCINFOSetKeyValue("dns_mode", szMode) != 0)
        return -1;
    return VLIBNetDNSUpdate() == 0 ? 0 : -1;
}
