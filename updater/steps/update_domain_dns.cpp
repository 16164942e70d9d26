// A domain's DNS server kept under its own key becomes the static DNS server; the key goes
// once the server list holds it.
#include <netinet/in.h>

#include "step_lock.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/net.h"
#include "vlib/kvfile.h"

int UpdateDomainDNS(void)
{
    steps::WritersLock lock(VLIB_LOCK_VELMINFO);
    if (!lock.Held())
        return -1;
    std::string conf = vlib::rooted(steps::kInfoConf);
    // Room for the longest address text, so that a full IPv6 address is not refused.
    char szDns[INET6_ADDRSTRLEN] = {0};
    int got = VLIBCFileGetKeyValue(conf.c_str(), "domain_dns", szDns, sizeof(szDns), 0);
    if (got < 0) {
        STEP_ERR("Failed to get domain_dns in /etc/velminfo.conf.[0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    if (got == 0 || szDns[0] == '\0')
        return 0;
    // The key is the only copy of the server until the list is written: it stays when the
    // list could not be written (or the value is no address), for a later run to apply.
    if (VLIBNetDNSSet(szDns) < 0) {
        STEP_ERR("Failed to set DNS server %s[0x%04X %s:%d]", szDns, STEP_ERR_ARGS);
        return -1;
    }
    if (VLIBCFileRemoveKey(conf.c_str(), "domain_dns") < 0)
        STEP_ERR("Failed to remove domain_dns in /etc/velminfo.conf.[0x%04X %s:%d]",
                 STEP_ERR_ARGS);
    return 0;
}
