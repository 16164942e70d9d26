// The name-service switch follows the directory service the system is bound to: LDAP
// before a Windows domain. Settings that cannot be read bind nothing: the step fails.
#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/group.h"
#include "velm/wins.h"

int UpdateNsswitchConf(void)
{
    int ldap = steps::KeyYes(steps::kInfoConf, "ldapbinded");
    if (ldap < 0)
        return -1;
    if (ldap == 1) {
        if (VELMLDAPNsswitchSet(1) < 0) {
            STEP_ERR("Failed to set ldap to [%s]", "/etc/nsswitch.conf");
            return -1;
        }
        return 0;
    }
    int domain = steps::KeyYes(steps::kInfoConf, "domainjoined");
    if (domain < 0)
        return -1;
    if (domain == 1 && VELMWinNsswitchSet(1) < 0) {
        STEP_ERR("Failed to set winbind to [%s]", "/etc/nsswitch.conf");
        return -1;
    }
    return 0;
}
