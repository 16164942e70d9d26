// Internal helpers of the firewall service registry.
#ifndef VELM_FIREWALL_INT_HPP
#define VELM_FIREWALL_INT_HPP

#include <string>

#include "velm/firewall.h"

/* The ports text of a rule with its "SYS:" names cut to those the service list holds.
 * A text without "SYS:" stays as it is. False when no name survives (the rule goes). */
bool FwRuleServiceFilter(const char *szPorts, VELM_FW_SERVICE *pServices, std::string &out);

namespace velm {

/* The error code of a rule file that cannot be read. */
inline constexpr int kErrFirewallInfo = 0x8000;

/* Holds a string list. */
struct SzListHolder {
    PVLIB_SZLIST p = nullptr;
    ~SzListHolder() { VLIBCSzListFree(p); }
};

/* The built-in service records, each put at the head of *ppList; their number. */
int FirewallBuiltinServices(VELM_FW_SERVICE **ppList);

}  // namespace velm

#endif
