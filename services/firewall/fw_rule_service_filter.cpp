/*
 * Splits a "SYS:" text at its commas, looks up each name with VELMFirewallServiceFind and joins
 * the known ones again in their order.
 */
#include <string.h>

#include <string>
#include <string_view>

#include "firewall_int.hpp"

bool FwRuleServiceFilter(const char *szPorts, VELM_FW_SERVICE *pServices, std::string &out)
{
    std::string_view text(szPorts);
    if (text.substr(0, 4) != "SYS:") {
        out.assign(text);
        return true;
    }
    text.remove_prefix(4);
    std::string kept;
    while (true) {
        size_t comma = text.find(',');
        std::string name(text.substr(0, comma));
        // Empty names are skipped too: with only "ssh" known, "SYS:ssh,,foo" becomes "SYS:ssh".
        if (!name.empty() && VELMFirewallServiceFind(pServices, name.c_str())) {
            if (!kept.empty())
                kept += ',';
            kept += name;
        }
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    // out is not touched when the rule goes.
    if (kept.empty())
        return false;
    out = "SYS:" + kept;
    return true;
}
