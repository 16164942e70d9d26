// A record of the appliance's DNS name in the realm that points at another machine.
#include <string.h>

#include <string>

#include "join_int.hpp"
#include "velm/net.h"
#include "vlib/log.h"

namespace velm {

void CheckDNSHostConflict(const VELMWINJOIN &join)
{
    char host[256] = "";
    if (WINIGetHostName(host, sizeof(host)) != 0) {
        VLOG_ERR("can't get HostName");
        return;
    }
    // Host "nas1" in realm "EXAMPLE.COM" is looked up as "nas1.EXAMPLE.COM".
    const std::string name = std::string(host) + "." + join.szRealm;
    VLIB_NET_ADDR resolved[20];
    int nResolved = VLIBNetHostResolve(name.c_str(), resolved, 20, 0);
    // Without a record there is nothing that could conflict.
    if (nResolved <= 0)
        return;
    VLIB_NET_INTERFACE_INFO info[32];
    int nIf = VLIBNetGetInterfaceInfo(info, 32, VLIB_NET_TYPE_ADDRESSED);
    if (nIf <= 0) {
        VLOG_ERR("No net interface found.\n");
        return;
    }
    // One address shared by the record and an interface settles the check, so the message at the
    // end is reached when no pair matched.
    for (int i = 0; i < nIf; i++) {
        char addr[256] = "";
        // With one interface's address unknown a mismatch would prove nothing, so the check ends
        // here.
        if (VELMLnxGetIP(info[i].szName, addr, sizeof(addr)) < 0) {
            VLOG_ERR("%s(%d) VELMILnxGetIP failed.(%X)", "CheckDNSHostConflict", __LINE__,
                     VLIBCErrGet());
            return;
        }
        // The second bound keeps the loop inside the 20 entries of resolved, whatever count was
        // returned.
        for (int j = 0; j < nResolved && j < 20; j++) {
            if (addr[0] && strcmp(addr, resolved[j].szAddr) == 0)
                return;
        }
    }
    VLOG_ERR("DNS server exist [%s] record, but it seems like an another client", name.c_str());
}

}  // namespace velm
