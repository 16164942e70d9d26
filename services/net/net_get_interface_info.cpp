// The interfaces that are up, with their addresses, chosen by type.
#include <arpa/inet.h>
#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/netif.h"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/ha.h"
#include "vlib/log.h"
#include "vlib/proc.h"

namespace {

/* Counters of every interface, made on first use and kept for the process. */
VLIB_NET_STAT *gpNetStatTable = nullptr;

// VLAN parents past this number are not remembered, so they stay in the result.
constexpr int kVlanParentMax = 32;

// An interface is rejected when it has one or more of the excludedFlags bits set; the other fields
// steer the VLAN and heartbeat tests in InterfaceInfo.
struct Selection {
    int excludedFlags;
    bool skipVlans;
    bool dropVlanParents;
    bool withHeartbeat;
};

// The heartbeat bit is taken off first and the rest picks the filter. The heartbeat bit alone
// leaves 0, which is refused just as a type of 0 is; a value that is neither PLAIN nor ADDRESSED
// gets the widest filter.
bool SelectionOf(int type, Selection &sel)
{
    sel.withHeartbeat = (type & VLIB_NET_TYPE_WITH_HEARTBEAT) != 0;
    switch (type & ~VLIB_NET_TYPE_WITH_HEARTBEAT) {
    case 0:
        return false;
    case VLIB_NET_TYPE_PLAIN:
        // The braces assign the whole struct, so withHeartbeat has to be handed back in or it
        // would be lost.
        sel = {IFF_LOOPBACK | IFF_POINTOPOINT | IFF_MASTER, true, false, sel.withHeartbeat};
        return true;
    case VLIB_NET_TYPE_ADDRESSED:
        sel = {IFF_LOOPBACK | IFF_POINTOPOINT | IFF_SLAVE, false, true, sel.withHeartbeat};
        return true;
    default:
        sel = {IFF_LOOPBACK | IFF_POINTOPOINT, false, false, sel.withHeartbeat};
        return true;
    }
}

bool Request(int sock, unsigned long request, const char *szName, struct ifreq &req)
{
    // The answer shares a union with the other request data, so each request starts from a zeroed
    // struct with the name set anew.
    memset(&req, 0, sizeof(req));
    snprintf(req.ifr_name, sizeof(req.ifr_name), "%s", szName);
    return PLATNetIfRequest(sock, request, &req) == 0;
}

void AddressText(const struct sockaddr &sa, char *szOut, size_t cbOut)
{
    struct sockaddr_in sin;
    // Copied rather than cast, so the generic sockaddr is not read through a pointer of another
    // type.
    memcpy(&sin, &sa, sizeof(sin));
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &sin.sin_addr, text, sizeof(text)))
        snprintf(szOut, cbOut, "%s", text);
}

// A request that fails leaves its field as the caller passed it, so a caller that wants empty text
// for a missing address must zero the array beforehand.
void Describe(int sock, const char *szName, int flags, VLIB_NET_INTERFACE_INFO *pOut)
{
    snprintf(pOut->szName, sizeof(pOut->szName), "%s", szName);
    pOut->flags = flags;
    pOut->link = (flags & IFF_RUNNING) ? 2 : 0;
    struct ifreq req;
    if (Request(sock, SIOCGIFHWADDR, szName, req))
        memcpy(pOut->hwAddr, req.ifr_hwaddr.sa_data, sizeof(pOut->hwAddr));
    if (Request(sock, SIOCGIFADDR, szName, req))
        AddressText(req.ifr_addr, pOut->szAddr, sizeof(pOut->szAddr));
    if (Request(sock, SIOCGIFNETMASK, szName, req))
        AddressText(req.ifr_netmask, pOut->szNetmask, sizeof(pOut->szNetmask));
}

/* The real device of a VLAN interface into szParent; false when it is none. */
bool VlanParent(int sock, const char *szName, char (&szParent)[16])
{
    struct vlan_ioctl_args args;
    memset(&args, 0, sizeof(args));
    args.cmd = GET_VLAN_REALDEV_NAME_CMD;
    snprintf(args.device1, sizeof(args.device1), "%s", szName);
    if (PLATNetIfRequest(sock, SIOCGIFVLAN, &args) != 0)
        return false;
    // At most 15 bytes and the NUL are written, which just fills szParent.
    snprintf(szParent, sizeof(szParent), "%.15s", args.u.device2);
    return szParent[0] != '\0';
}

// The last entry fills the gap, so the order of the list is not kept: eth0, eth1, eth0.5 with
// parent eth0 becomes eth0.5, eth1. A parent recorded twice, by two VLANs on one device, finds
// nothing the second time.
void DropVlanParents(VLIB_NET_INTERFACE_INFO *pInfo, int &count, char (*parents)[16], int nParents)
{
    for (int p = 0; p < nParents; ++p) {
        for (int i = 0; i < count; ++i) {
            if (strcmp(pInfo[i].szName, parents[p]) != 0)
                continue;
            if (i != count - 1)
                pInfo[i] = pInfo[count - 1];
            --count;
            break;
        }
    }
}

int InterfaceInfo(VLIB_NET_INTERFACE_INFO *pInfo, int max, const Selection &sel, bool vlanLoaded)
{
    char szHeartbeat[16] = "";
    // Only 1 counts as running. If the heartbeat name cannot be read, that is logged and the
    // listing goes on.
    bool haRunning = VELMHAIsRunning() == 1;
    if (haRunning && VELMHADlGetHeartbeatIF(szHeartbeat, sizeof(szHeartbeat)) < 0)
        VLOG_ERR("Failed to get heartbeat interface.");
    if (!gpNetStatTable && !(gpNetStatTable = VLIBNetStatInit(VLIB_NET_STAT_MAX))) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    // The table is refilled on every call, and the names used below point into it.
    int nStat = VLIBNetStatGetAll(gpNetStatTable, VLIB_NET_STAT_MAX);
    if (nStat <= 0)
        return -1;
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    char parents[kVlanParentMax][16];
    int nParents = 0, count = 0;
    for (int i = 0; i < nStat && count < max; ++i) {
        const char *szName = gpNetStatTable[i].szName;
        struct ifreq req;
        // The two texts are matched anywhere in the name. An interface whose flags cannot be read,
        // for instance one removed since the table was filled, is passed over.
        if (strstr(szName, "gbr") || strstr(szName, "gwlan") ||
            !Request(sock, SIOCGIFFLAGS, szName, req))
            continue;
        // ifr_flags is a signed short; without the cast, a set bit 15 would spread into all the
        // higher bits of the int.
        int flags = (unsigned short)req.ifr_flags;
        char szParent[16];
        // This comes before the IFF_UP test, so a VLAN that is down still has its parent recorded
        // and later dropped.
        if (vlanLoaded && VlanParent(sock, szName, szParent)) {
            if (sel.skipVlans)
                continue;
            if (sel.dropVlanParents && nParents < kVlanParentMax)
                memcpy(parents[nParents++], szParent, sizeof(szParent));
        }
        if (!(flags & IFF_UP) || (flags & sel.excludedFlags) || VLIBNetIsBridgePort(szName) ||
            (haRunning && !sel.withHeartbeat && strcmp(szName, szHeartbeat) == 0))
            continue;
        // With a null pInfo the interfaces are only counted, still up to max. The parents are not
        // dropped then, so the count can be higher than that of a filled list.
        if (pInfo)
            Describe(sock, szName, flags, &pInfo[count]);
        ++count;
    }
    close(sock);
    if (pInfo && sel.dropVlanParents) {
        if (count < nParents)
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
        else
            DropVlanParents(pInfo, count, parents, nParents);
    }
    return count;
}

}  // namespace

int VLIBNetGetInterfaceInfo(VLIB_NET_INTERFACE_INFO *pInfo, int max, int type)
{
    Selection sel;
    if (max < 0 || !SelectionOf(type, sel)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Without the 8021q module no VLAN request is made and no interface is treated as a VLAN; a
    // failed module check fails the call.
    int vlanLoaded = VLIBCProcModuleIsLoad("8021q");
    if (vlanLoaded < 0)
        return -1;
    return velm::Guarded(-1, [&] { return InterfaceInfo(pInfo, max, sel, vlanLoaded == 1); });
}
