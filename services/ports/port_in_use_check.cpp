/*
 * Tells whether wanted ports are already in use by someone other than the skipped services. For
 * each port item and each requested protocol it fetches the used ports in the range, takes out
 * those that belong to skipped services, and reports a conflict if one is left. Ownership comes
 * from the virtual host files and from the firewall service list. The first conflict or error ends
 * the whole check.
 */
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ports_int.hpp"
#include "svcconf/svcconf_int.hpp"
#include "velm/net.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

/* The error code of a firewall service list that cannot be had during the check. */
const int kErrNoServices = 0x9900;

// Owns the enumerated service list, so each return of PortInUseCheck releases it.
struct ServicesHolder {
    VELM_FW_SERVICE *p = nullptr;
    ~ServicesHolder() { VELMFirewallServiceFree(p); }
};

// Entries are port numbers, not flags, and 0 means an empty slot. Matching is by value: clearing
// 80 to 90 turns the entries 85, 95 into 0, 95.
void Clear(std::vector<int> &inUse, int low, int high)
{
    for (int &port : inUse) {
        if (port >= low && port <= high)
            port = 0;
    }
}

/* "maxvhost" of the settings: 30 when absent or unreadable; -1 outside 1 to 100. */
int MaxVHost()
{
    char szValue[16];
    if (velm::SettingOf("maxvhost", szValue, sizeof(szValue)) <= 0)
        return 30;
    int n = 0;
    if (!velm::ParsePort(velm::TrimBlanks(szValue), &n) || n < 1 || n > 100) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("wrong max vhost num: %d", n);
        return -1;
    }
    return n;
}

/* The virtual hosts of one file against the skipped service: 1 a foreign port in range,
 * 0, -1. */
int VHostFile(const char *szAbs, bool belongs, std::vector<int> &inUse, int lo, int hi)
{
    int max = MaxVHost();
    if (max < 0)
        return -1;
    // Sized to the same limit that is passed to VELMVHostPortGet as the capacity.
    std::vector<int> ports(max);
    std::string path = vlib::rooted(szAbs);
    int n = VELMVHostPortGet(path.c_str(), ports.data(), max);
    if (n < 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("VELMVHostPortGet() failed!! file[%s]", szAbs);
        return -1;
    }
    for (int i = 0; i < n; i++) {
        // The skipped service's own hosts are removed from the used ports. A foreign host inside
        // lo to hi is a conflict at once, whether or not its port is in use now.
        if (belongs)
            Clear(inUse, ports[i], ports[i]);
        else if (ports[i] >= lo && ports[i] <= hi)
            return 1;
    }
    return 0;
}

/* Takes the skipped service's own users out of the in-use ports. 1 conflict, 0, -1. */
int SkipService(const char *szName, VELM_FW_SERVICE *pServices, int bit, std::vector<int> &inUse,
                int lo, int hi)
{
    // The HTTP file belongs to "http" and "http_extra", the HTTPS file to "https". For any other
    // skipped name both files count as foreign.
    bool http = strcmp(szName, "http") == 0 || strcmp(szName, "http_extra") == 0;
    int ret = VHostFile(VELM_VHOST_HTTP_FILE, http, inUse, lo, hi);
    if (ret == 0)
        ret = VHostFile(VELM_VHOST_HTTPS_FILE, strcmp(szName, "https") == 0, inUse, lo, hi);
    if (ret != 0)
        return ret;
    VELM_FW_SERVICE *pService = pServices ? VELMFirewallServiceFind(pServices, szName) : nullptr;
    // A service registered for the other protocol only must not clear ports here.
    if (!pService || !(pService->dstProtocol & bit) || !pService->pDstPorts)
        return 0;
    for (int i = 0; i < pService->pDstPorts->nItem; i++) {
        int a, b;
        // Items that do not parse are passed over and clear nothing.
        if (velm::PortItemOf(VLIBCSzListGet(pService->pDstPorts, i), '-', &a, &b))
            Clear(inUse, a, b);
    }
    return 0;
}

int CheckProtocol(const VLIB_SZLIST *pSkip, VELM_FW_SERVICE *pServices, int bit, int lo, int hi)
{
    // One slot for each port of the range, so 80:82 gives three. PortItemOf has sorted the ends,
    // which keeps the size positive.
    std::vector<int> inUse(hi - lo + 1, 0);
    int count = (int)inUse.size();
    // If the query fails, the array is zeroed and counts as no port in use.
    if (VLIBNetGetPortUsedInRange(inUse.data(), &count, lo, hi,
                                  bit == 1 ? VLIB_NET_PROTO_TCP : VLIB_NET_PROTO_UDP) != 0)
        std::fill(inUse.begin(), inUse.end(), 0);
    for (int i = 0; i < pSkip->nItem; i++) {
        int ret = SkipService(VLIBCSzListGet(pSkip, i), pServices, bit, inUse, lo, hi);
        if (ret != 0)
            return ret;
    }
    // Must follow the loop over the skipped services; only then does a remaining entry belong to
    // another user.
    for (int port : inUse) {
        if (port != 0)
            return 1;
    }
    return 0;
}

}  // namespace

int velm::PortInUseCheck(const VLIB_SZLIST *pSkip, const VLIB_SZLIST *pPorts,
                         const VLIB_SZLIST *pProtocols)
{
    ServicesHolder services;
    if (VELMFirewallServiceEnum(&services.p) < 0) {
        VLIB_ERR(kErrNoServices);
        VLOG_ERR("Failed to enumerate services[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    // The bits for dstProtocol and the names looked up in pProtocols are parallel arrays, so their
    // order must match.
    const int bits[] = {1, 2};
    const char *names[] = {"tcp", "udp"};
    for (int i = 0; i < pPorts->nItem; i++) {
        int lo, hi;
        if (!PortItemOf(VLIBCSzListGet(pPorts, i), ':', &lo, &hi) || (lo == 0 && hi == 0)) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            VLOG_ERR("Invalid Argument!![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            return -1;
        }
        for (int p = 0; p < 2; p++) {
            if (VLIBCSzListFind(pProtocols, names[p]) < 0)
                continue;
            int ret = CheckProtocol(pSkip, services.p, bits[p], lo, hi);
            if (ret != 0)
                return ret;
        }
    }
    return 0;
}
