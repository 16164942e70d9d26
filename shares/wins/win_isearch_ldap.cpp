// The realm's directory controllers ("net lookup ldap") into "kdc_ip".
#include <string>

#include "join_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"

int VELMWinISearchLDAP(const char *szRealm)
{
    if (!velm::JoinRealmValid(szRealm)) {
        VLOG_ERR("lookup ldap fail,name=%s", szRealm && velm::JoinTextClean(szRealm) ? szRealm : "");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    return velm::NoThrowOr(0, [&] {
        std::string out;
        const int status = velm::RunTool({velm::kNet, "lookup", "ldap", szRealm}, nullptr, -1, &out);
        /* Only a whole answer (exit 0, some lines, the last one ended) names controllers; a
         * lookup that failed leaves the file empty, as its redirected output would, never a
         * part of its answer. */
        const bool whole = status == 0 && !out.empty() && out.back() == '\n';
        const int written = velm::JoinFileWrite(velm::PrivatePath("kdc_ip"), whole ? out : "");
        if (!whole || written != 0) {
            VLOG_ERR("lookup ldap fail,name=%s", szRealm);
            if (!whole)
                VLIB_ERR(VLIB_ERR_CHILD);
            return 0;
        }
        VLIBCLog(LOG_INFO, "%s(%d) net lookup ldap success.", "VELMWinISearchLDAP", __LINE__);
        return 1;
    });
}
