// The realm's directory controllers ("net lookup ldap") into "kdc_ip".
#include "join_int.hpp"
#include "vlib/log.h"

int VELMWinISearchLDAP(const char *szRealm)
{
    if (!velm::JoinRealmValid(szRealm)) {
        VLOG_ERR("lookup ldap fail,name=%s", szRealm && velm::JoinTextClean(szRealm) ? szRealm : "");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    return velm::NoThrowOr(0, [&] {
        int status = velm::ToolOutputInto({velm::kNet, "lookup", "ldap", szRealm}, velm::PrivatePath("kdc_ip"));
        if (status != 0) {
            VLOG_ERR("lookup ldap fail,name=%s", szRealm);
            VLIB_ERR(VLIB_ERR_CHILD);
            return 0;
        }
        VLIBCLog(LOG_INFO, "%s(%d) net lookup ldap success.", "VELMWinISearchLDAP", __LINE__);
        return 1;
    });
}
