/*
 * Reloads the firewall rules from the rooted rule folder, handing the script option "0".
 */
#include <string>

#include "services_int.hpp"
#include "velm/firewall.h"
#include "vlib/root.h"

int VELMFirewallReload(void)
{
    return velm::Guarded(-1, [] {
        const int option = 0;
        return VELMFirewallRulesReload(vlib::rooted(VELM_FIREWALL_DIR).c_str(), &option);
    });
}
