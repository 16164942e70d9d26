// The name-service switch follows the directory service the system is bound to: LDAP
// before a Windows domain.
#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/group.h"
#include "velm/wins.h"
#include "vlib/kvfile.h"

int UpdateNsswitchConf(void)
{
    std::string conf = vlib::rooted(steps::kInfoConf);
    if (VLIBCFileCheckKeyValue(conf.c_str(), "ldapbinded", "yes", 0) == 1) {
        if (VELMLDAPNsswitchSet(1) < 0) {
            STEP_ERR("Failed to set ldap to [%s]", "/etc/nsswitch.conf");
            return -1;
        }
    } else if (VLIBCFileCheckKeyValue(conf.c_str(), "domainjoined", "yes", 0) == 1) {
        if (VELMWinNsswitchSet(1) < 0) {
            STEP_ERR("Failed to set winbind to [%s]", "/etc/nsswitch.conf");
            return -1;
        }
    }
    return 0;
}
