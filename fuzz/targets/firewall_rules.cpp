// Firewall rule files: an interface's rule file of any bytes read through the library.
// Invariants: the count equals the rules handed out; every rule has a protocol of at
// least 1, enabled 0 or 1, and a "SYS:" text that names only listed services.
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "velm/firewall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmfuzz::Put("/etc/firewall/eth0.conf", std::string_view((const char *)data, size));
    VELM_FW_SERVICE *services = nullptr;
    FUZZ_CHECK(VELMFirewallServiceEnum(&services) > 0, "services");
    VELM_FW_ADAPTER *a = nullptr;
    int n = VELMFirewallRuleGetByAdapter(velmfuzz::Path("/etc/firewall").c_str(), "eth0", &a);
    FUZZ_CHECK(n >= 0 && a, "a rule file always reads");
    int count = 0;
    for (const VELM_FW_RULES *r = a->pRules; r; r = r->pNext, count++) {
        FUZZ_CHECK(r->protocol >= 1 && (r->enabled == 0 || r->enabled == 1), "rule fields");
        FUZZ_CHECK(r->szPorts != nullptr, "ports text");
        std::string_view text(r->szPorts);
        if (text.substr(0, 4) != "SYS:")
            continue;
        text.remove_prefix(4);
        FUZZ_CHECK(!text.empty(), "a SYS: rule keeps a name");
        while (true) {
            size_t comma = text.find(',');
            std::string name(text.substr(0, comma));
            FUZZ_CHECK(VELMFirewallServiceFind(services, name.c_str()), name);
            if (comma == std::string_view::npos)
                break;
            text.remove_prefix(comma + 1);
        }
    }
    FUZZ_CHECK(count == n, "count");
    int exist = VELMFirewallServCheckExist("ftp");
    FUZZ_CHECK(exist >= -1 && exist <= 1, "check exist");
    VELMFirewallAdapterFree(a);
    VELMFirewallServiceFree(services);
    return 0;
}
